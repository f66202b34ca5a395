/*
 * Tests how the port setting is stored and how reconnecting and searching for an address behave.
 * Each test first points support::SetAppDir at a fresh temporary folder. That call must come
 * first, because DefaultBasicSettingsPath and PortLinkFolder resolve inside that folder, so the
 * settings file and the COM links stay private to the test. Reconnect is checked against two port
 * links: one leads nowhere and one leads to a working pseudo-terminal.
 */
#include "common/support/appdir.h"
#include "common/support/profile.h"
#include "companel/config/basic_settings.h"
#include "companel/link/port_name.h"
#include "companel/link/relay_link.h"
#include "companel/polling/link_control.h"
#include "tests/companel/link/pty_pair.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace companel;

TEST(BasicSettings, PortIsRememberedAsTyped) {
    QTemporaryDir dir;
    support::SetAppDir(dir.path());
    const QString path = DefaultBasicSettingsPath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/配置文件/基本配置.ini")));
    // When no settings file exists yet, ReadPortSetting falls back to 2.
    EXPECT_EQ(ReadPortSetting(path), 2) << "no file";
    struct Case {
        const char* typed;
        int readBack;
    };
    // The text is stored exactly as typed, as the Profile check shows, while reading it back as a
    // number turns "x" into 0.
    for (const Case& c : {Case{"7", 7}, Case{"x", 0}, Case{"12", 12}}) {
        ASSERT_TRUE(WritePortSetting(QString::fromLatin1(c.typed), path));
        EXPECT_EQ(ReadPortSetting(path), c.readBack) << c.typed;
        EXPECT_EQ(support::Profile::Load(path).Value("Settings", "Port"), QByteArray(c.typed));
    }
}

TEST(Reconnect, StoresOnlyAPortThatOpened) {
    QTemporaryDir dir;
    support::SetAppDir(dir.path());
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    QDir().mkpath(PortLinkFolder());
    // COM3 points at a path that does not exist, so it cannot open; COM5 points at the pty slave,
    // so it can.
    QFile::link(dir.path() + "/nothing-here", PortLinkFolder() + "/COM3");
    QFile::link(pty.SlavePath(), PortLinkFolder() + "/COM5");
    const QString settings = DefaultBasicSettingsPath();

    SerialPort port;
    ASSERT_TRUE(WritePortSetting(QStringLiteral("2"), settings));
    EXPECT_FALSE(Reconnect(port, "3", false, settings));
    EXPECT_EQ(ReadPortSetting(settings), 2); // the next start still opens the last good one
    EXPECT_TRUE(Reconnect(port, "5", false, settings));
    EXPECT_EQ(port.PortNumber(), 5);
    EXPECT_EQ(ReadPortSetting(settings), 5);

    // Network mode without a relay server: the route is taken but nothing answers.
    QLocalServer::removeServer(RelayServerName());
    // 261 is 0x105, so relay mode keeps only the low byte and reports port 5.
    EXPECT_FALSE(Reconnect(port, "261", true, settings));
    EXPECT_TRUE(port.IsRelayMode());
    EXPECT_EQ(port.PortNumber(), 261 & 0xFF);
    // Leading spaces and trailing letters are ignored: " 12abc" gives 12.
    EXPECT_EQ(PortNumberOf(" 12abc"), 12);
}

TEST(AddressSearch, QueuesTheSearchRequest) {
    CompanelState state;
    QueueAddressSearch(state);
    const Frame f = state.SearchSlot.Take();
    const std::uint8_t expected[] = {0xFE, 0x03, 0x00, 0x00, 0x00, 0x01, 0x90, 0x05};
    // The size is checked first so that std::equal never reads past the end of the frame.
    ASSERT_EQ(f.size(), sizeof expected);
    EXPECT_TRUE(std::equal(expected, expected + sizeof expected, f.data()));
}
