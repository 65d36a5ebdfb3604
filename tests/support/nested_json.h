#pragma once

#include <QByteArray>

namespace lumo::test {

enum class Nesting { objects, arrays };

// A JSON value nested `depth` levels deep: {"a":{"a":…1…}} or [[…1…]].
inline QByteArray nestedJson(int depth, Nesting nesting = Nesting::objects)
{
    const QByteArray open = nesting == Nesting::objects ? QByteArray(R"({"a":)") : QByteArray("[");
    const QByteArray close = nesting == Nesting::objects ? QByteArray("}") : QByteArray("]");
    return open.repeated(depth) + '1' + close.repeated(depth);
}

// The frame a hostile peer sends: a deep value with another key after it, so that the enclosing
// object grows once the deep value is built. Nested `depth + 1` levels in all.
inline QByteArray deepConnectRequest(int depth, Nesting nesting = Nesting::objects)
{
    return R"({"type":"connect-request","resumeToken":)" + nestedJson(depth, nesting) + R"(,"silentReconnect":true})";
}

} // namespace lumo::test
