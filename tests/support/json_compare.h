#pragma once

#include "core/json.h"

// QCOMPARE considers every qCompare overload, qfloat16's included; nlohmann's templated conversion
// operator needs qfloat16 complete to rule that one out.
#include <QtCore/qfloat16.h>
#include <QTest>

namespace QTest {

template <>
inline char *toString(const lumo::Json &value)
{
    return qstrdup(lumo::dumpJson(value).c_str());
}

} // namespace QTest
