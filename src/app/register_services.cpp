#include "app/register_services.h"

#include "app/service_locator.h"
#include "account/account_store.h"
#include "account/auth_api.h"
#include "account/external_sign_in.h"
#include "core/access_token.h"
#include "core/ad_registry.h"
#include "core/api_client.h"
#include "core/localization_service.h"
#include "core/preferences.h"
#include "core/remote_log.h"
#include "platform/capture/capture_backend.h"
#include "portal/dashboard_api.h"
#include "portal/dashboard_store.h"
#include "platform/clipboard/text_clipboard.h"
#include "platform/folder_picker/folder_picker.h"
#include "platform/input/user32_input.h"
#include "platform/token_vault/token_vault.h"
#include "portal/http_installer_launcher.h"
#include "portal/desktop_update_service.h"
#include "portal/installer_launcher.h"
#include "remote/session/desktop_capturer.h"
#include "remote/session/input_injector.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/workspace/devices_api.h"
#include "remote/workspace/devices_repository.h"
#include "remote/workspace/viewer_window_bridge.h"
#include "ui/desktop_folder_picker.h"
#include "ui/desktop_image_picker.h"
#include "ui/toast_service.h"

#include <QNetworkAccessManager>

namespace lumo {

void registerNetworkServices(ServiceLocator &locator)
{
    // One manager for the whole process, as Qt recommends; it goes with the last service that uses
    // it, before the application (the remote log and the localisation only watch the client).
    locator.registerLazySingleton<QNetworkAccessManager>([] {
        auto network = std::make_shared<QNetworkAccessManager>();
        network->setAutoDeleteReplies(false);
        return network;
    });
    // Every API service shares this one client; its deleter keeps the manager alive as long, so a
    // service someone still holds after the locator's reset keeps working.
    locator.registerLazySingleton<ApiClient>([&locator] {
        std::shared_ptr<QNetworkAccessManager> network = locator.get<QNetworkAccessManager>();
        return std::shared_ptr<ApiClient>(createApiClient(*network, locator.get<AccessToken>(),
                                                          locator.get<ApiEndpoint>()->baseUrl,
                                                          locator.get<Preferences>())
                                              .release(),
                                          [network](ApiClient *client) { delete client; });
    });
    // The backend this build was made for; one registered before start-up takes its place (a
    // driver's or a test's dev backend).
    if (!locator.isRegistered<ApiEndpoint>()) {
        locator.registerLazySingleton<ApiEndpoint>([] { return std::make_shared<ApiEndpoint>(buildTimeBaseUrl()); });
    }
    // The process's preferences file, opened once; the server's address stored there steers every
    // request. One registered before start-up takes its place (a driver's own).
    if (!locator.isRegistered<Preferences>()) {
        locator.registerLazySingleton<Preferences>(
            [] { return std::shared_ptr<Preferences>(Preferences::openDefault()); });
    }
    // The signed-in account's token, protected at rest by the system's vault; every request reads it.
    // One registered before start-up takes its place (a driver's, over a fake vault).
    if (!locator.isRegistered<AccessToken>()) {
        locator.registerLazySingleton<AccessToken>([&locator] {
            return std::make_shared<AccessToken>(platform::createSystemTokenVault(), locator.get<Preferences>());
        });
    }
    // Where failures are reported; start-up registers the error hooks' own log before this.
    if (!locator.isRegistered<RemoteLog>()) {
        locator.registerLazySingleton<RemoteLog>([] { return std::make_shared<RemoteLog>(); });
    }
    locator.get<RemoteLog>()->setApiClient(locator.get<ApiClient>());
}

void registerServices(ServiceLocator &locator)
{
    if (!locator.isRegistered<ApiClient>()) {
        registerNetworkServices(locator);
    }
    locator.registerLazySingleton<RemoteSessionApi>([&locator] {
        std::shared_ptr<ApiClient> client = locator.get<ApiClient>();
        // The service keeps a reference to the client; its deleter keeps the client alive as long.
        return std::shared_ptr<RemoteSessionApi>(createRemoteSessionApi(*client).release(),
                                                 [client](RemoteSessionApi *api) { delete api; });
    });
    // The device lookup of the devices page, on the shared client.
    locator.registerLazySingleton<DevicesApi>(
        [&locator] { return std::make_shared<DevicesApi>(locator.get<ApiClient>()); });
    locator.registerLazySingleton<DevicesRepository>(
        [&locator] { return std::make_shared<DevicesRepository>(locator.get<DevicesApi>()); });
    // The account endpoints on the shared client, and the window's account on top of them.
    locator.registerLazySingleton<AuthApi>([&locator] { return std::make_shared<AuthApi>(locator.get<ApiClient>()); });
    locator.registerLazySingleton<AccountStore>([&locator] {
        return std::make_shared<AccountStore>(locator.get<AuthApi>(), locator.get<AccessToken>(),
                                              locator.get<Preferences>(),
                                              std::shared_ptr<ExternalSignInClient>(createDesktopExternalSignIn()),
                                              std::make_shared<DesktopImagePicker>());
    });
    // The dashboard's statistics on the shared client, and the store every visit of the page reads.
    locator.registerLazySingleton<DashboardApi>(
        [&locator] { return std::make_shared<DashboardApi>(locator.get<ApiClient>()); });
    locator.registerLazySingleton<DashboardStore>(
        [&locator] { return std::make_shared<DashboardStore>(locator.get<DashboardApi>()); });
    // The ad configuration, loaded once per window by the first slot that shows.
    locator.registerLazySingleton<AdRegistry>(
        [&locator] { return std::make_shared<AdRegistry>(locator.get<ApiClient>(), locator.get<AccessToken>()); });
    // The window's toasts: the stored corner and the desktop's notification service.
    locator.registerLazySingleton<ToastService>(
        [&locator] { return std::make_shared<ToastService>(locator.get<Preferences>()); });
    // The window's language and translations; only the main window loads them.
    locator.registerLazySingleton<LocalizationService>([&locator] {
        return std::make_shared<LocalizationService>(locator.get<Preferences>(), locator.get<ApiClient>());
    });
    // The viewer sessions of this window hear their commands on it (a detached window is a process
    // of its own, with its own bus).
    locator.registerLazySingleton<ViewerCommandBus>([] { return std::make_shared<ViewerCommandBus>(); });
    // The main window's end of the bridge to its detached viewer windows; it listens once a
    // workspace opens.
    locator.registerLazySingleton<ViewerWindowBridge>([] { return std::make_shared<ViewerWindowBridge>(); });
    // The screens and windows of this machine, and its keyboard and pointer: one of each per process.
    locator.registerLazySingleton<DesktopCapturer>(
        [] { return std::make_shared<DesktopCapturer>(platform::createSystemCaptureBackend()); });
    locator.registerLazySingleton<InputInjector>(
        [] { return std::make_shared<InputInjector>(&platform::createSystemUser32Input); });
    // The desktop update of the main window. Where the launcher can't start installers, "install"
    // opens the download page.
    locator.registerLazySingleton<DesktopUpdateService>([&locator] {
        return std::make_shared<DesktopUpdateService>(locator.get<ApiClient>(), locator.get<AccessToken>(),
                                                      locator.get<Preferences>(), locator.get<InstallerLauncher>());
    });
    // The desktop's clipboard, shared by the host and every viewer session of this process.
    locator.registerLazySingleton<platform::TextClipboard>(
        [] { return std::shared_ptr<platform::TextClipboard>(platform::createSystemTextClipboard()); });
    // Downloads and starts update installers (refuses them where the platform never starts one).
    locator.registerLazySingleton<InstallerLauncher>(
        [] { return std::shared_ptr<InstallerLauncher>(createSystemInstallerLauncher()); });
}

ShellServices windowServices(ServiceLocator &locator)
{
    ShellServices services;
    if (locator.isRegistered<ApiClient>()) {
        services.api = locator.get<ApiClient>();
    }
    if (locator.isRegistered<AccessToken>()) {
        services.token = locator.get<AccessToken>();
    }
    if (locator.isRegistered<Preferences>()) {
        services.preferences = locator.get<Preferences>();
        services.viewer.preferences = services.preferences;
    }
    if (locator.isRegistered<RemoteLog>()) {
        services.viewer.remoteLog = locator.get<RemoteLog>();
    }
    if (locator.isRegistered<AdRegistry>()) {
        services.ads = locator.get<AdRegistry>();
    }
    if (locator.isRegistered<ToastService>()) {
        services.toasts = locator.get<ToastService>();
    }
    if (locator.isRegistered<LocalizationService>()) {
        services.localization = locator.get<LocalizationService>();
    }
    return services;
}

namespace {

std::shared_ptr<platform::FolderPicker> folderPickerOf(ServiceLocator &locator)
{
    // One set of file dialogs for both sides of every session: the system's own where it has one
    // (Windows), else the toolkit's. A picker registered at start-up takes their place (the end-to-end
    // driver's scripted one); the shipped start-up registers none.
    if (locator.isRegistered<platform::FolderPicker>()) {
        return locator.get<platform::FolderPicker>();
    }
    if (std::shared_ptr<platform::FolderPicker> system = platform::createSystemFolderPicker()) {
        return system;
    }
    return std::make_shared<DesktopFolderPicker>();
}

} // namespace

ShellServices detachedWindowServices(ServiceLocator &locator)
{
    ShellServices services = windowServices(locator);
    if (locator.isRegistered<RemoteSessionApi>()) {
        services.viewer.sessionApi = locator.get<RemoteSessionApi>();
    }
    if (locator.isRegistered<ViewerCommandBus>()) {
        services.viewer.commands = locator.get<ViewerCommandBus>();
    }
    if (locator.isRegistered<platform::TextClipboard>()) {
        services.viewer.clipboard = locator.get<platform::TextClipboard>();
    }
    services.viewer.folderPicker = folderPickerOf(locator);
    return services;
}

ShellServices shellServices(ServiceLocator &locator)
{
    ShellServices services = windowServices(locator);
    if (locator.isRegistered<AccountStore>()) {
        services.accounts = locator.get<AccountStore>();
    }
    if (locator.isRegistered<DesktopUpdateService>()) {
        services.updates = locator.get<DesktopUpdateService>();
    }
    if (locator.isRegistered<DashboardStore>()) {
        services.dashboard = locator.get<DashboardStore>();
    }
    if (locator.isRegistered<DevicesRepository>()) {
        services.devices = locator.get<DevicesRepository>();
    }
    if (locator.isRegistered<RemoteSessionApi>()) {
        services.viewer.sessionApi = locator.get<RemoteSessionApi>();
    }
    if (locator.isRegistered<ViewerCommandBus>()) {
        services.viewer.commands = locator.get<ViewerCommandBus>();
    }
    if (locator.isRegistered<platform::TextClipboard>()) {
        services.viewer.clipboard = locator.get<platform::TextClipboard>();
    }
    if (locator.isRegistered<ViewerWindowBridge>()) {
        services.windowBridge = locator.get<ViewerWindowBridge>();
    }
    if (locator.isRegistered<DesktopCapturer>() && locator.isRegistered<InputInjector>()) {
        services.host =
            HostServices{services.viewer.sessionApi, locator.get<DesktopCapturer>(), locator.get<InputInjector>()};
        services.host.clipboard = services.viewer.clipboard;
        services.host.preferences = services.preferences;
        services.host.remoteLog = services.viewer.remoteLog;
    }
    const std::shared_ptr<platform::FolderPicker> folderPicker = folderPickerOf(locator);
    services.viewer.folderPicker = folderPicker;
    services.host.folderPicker = folderPicker;
    return services;
}

} // namespace lumo
