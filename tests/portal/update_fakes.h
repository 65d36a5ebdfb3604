#pragma once

#include "portal/installer_launcher.h"
#include "portal/update_prompts.h"
#include "ui/overlay_dialog.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <functional>

namespace lumo::test {

// Prompts that write what they show into `events` and answer from `choices`, in order. Once the
// choices run out a prompt stays open until answerOpen() (or withdrawOptional()).
class ScriptedUpdatePrompts final : public UpdatePrompts {
public:
    QStringList events;
    std::deque<UpdateChoice> choices;
    bool ready = true;
    // What the update-unavailable prompt answers: true is "Uygulamayı kapat".
    bool closeWhenUnavailable = true;

    [[nodiscard]] bool isReady() const override { return ready; }
    void showNotice(QString message) override { events << QStringLiteral("notice: ") + message; }
    void openCheckProgress() override { events << QStringLiteral("check progress open"); }
    void closeCheckProgress() override { events << QStringLiteral("check progress closed"); }
    void openDownloadProgress() override { events << QStringLiteral("download progress open"); }
    void closeDownloadProgress() override { events << QStringLiteral("download progress closed"); }

    QCoro::Task<UpdateChoice> askOptional(OptionalUpdatePrompt prompt) override
    {
        events << QStringLiteral("optional %1 v%2 -> v%3")
                      .arg(prompt.automatic ? QStringLiteral("automatic") : QStringLiteral("manual"),
                           prompt.runningVersion, prompt.offeredVersion);
        DialogAnswer<UpdateChoice> answer;
        if (choices.empty()) {
            m_openOptional = answer.poster();
        }
        answerNext(answer.poster());
        auto awaiter = answer.awaiter();
        const UpdateChoice choice = co_await awaiter;
        co_return choice;
    }

    // Only an optional prompt still waiting for its answer can be withdrawn.
    void withdrawOptional() override
    {
        if (m_openOptional) {
            events << QStringLiteral("withdrawn optional");
            std::exchange(m_openOptional, nullptr)(UpdateChoice::withdrawn);
        }
    }

    QCoro::Task<UpdateChoice> askMandatory(MandatoryUpdatePrompt prompt) override
    {
        events << QStringLiteral("mandatory v%1 -> v%2").arg(prompt.runningVersion, prompt.requiredVersion);
        DialogAnswer<UpdateChoice> answer;
        answerNext(answer.poster());
        auto awaiter = answer.awaiter();
        co_return co_await awaiter;
    }

    QCoro::Task<bool> showUnavailable(MandatoryUpdatePrompt prompt) override
    {
        events << QStringLiteral("unavailable v%1 -> %2").arg(prompt.runningVersion, prompt.requiredVersion);
        co_return closeWhenUnavailable;
    }

    // Answers every prompt still open (the end of a test).
    void answerOpen(UpdateChoice choice)
    {
        for (const auto &post : std::exchange(m_open, {})) {
            post(choice);
        }
    }

    [[nodiscard]] qsizetype countOf(const QString &prefix) const
    {
        return std::count_if(events.cbegin(), events.cend(),
                             [&prefix](const QString &e) { return e.startsWith(prefix); });
    }

private:
    void answerNext(std::function<void(UpdateChoice)> post)
    {
        if (choices.empty()) {
            m_open.push_back(std::move(post));
            return;
        }
        post(choices.front());
        choices.pop_front();
    }

    std::function<void(UpdateChoice)> m_openOptional;
    QList<std::function<void(UpdateChoice)>> m_open;
};

// An installer launcher that downloads nothing and answers with `outcome`. With `holdDownloads` a
// download lasts until finishDownloads(). An installer it would start is started only while the
// caller still wants it (else the outcome is `abandoned`).
class FakeInstallerLauncher final : public InstallerLauncher {
public:
    bool canLaunch = true;
    InstallerOutcome outcome = InstallerOutcome::started;
    QList<QUrl> requested;
    bool holdDownloads = false;
    int downloading = 0;
    int mostAtOnce = 0;
    int installersStarted = 0;

    [[nodiscard]] bool canLaunchInstallers() const override { return canLaunch; }
    QCoro::Task<InstallerOutcome> downloadAndStart(QUrl url, StillWanted stillWanted) override
    {
        requested << url;
        mostAtOnce = std::max(mostAtOnce, ++downloading);
        if (holdDownloads) {
            DialogAnswer<bool> done;
            m_held.push_back(done.poster());
            auto awaiter = done.awaiter();
            co_await awaiter;
        }
        --downloading;
        if (outcome != InstallerOutcome::started) {
            co_return outcome;
        }
        if (stillWanted && !stillWanted()) {
            co_return InstallerOutcome::abandoned;
        }
        ++installersStarted;
        co_return outcome;
    }

    // Ends every download still held (they resume from the event loop).
    void finishDownloads()
    {
        for (const auto &post : std::exchange(m_held, {})) {
            post(true);
        }
    }

private:
    QList<std::function<void(bool)>> m_held;
};

} // namespace lumo::test
