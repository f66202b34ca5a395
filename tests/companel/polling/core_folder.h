#pragma once
// A fresh program folder for a core under test: its ports folder, its configuration folder and
// basic settings that name port 3, where the test links the relay simulator.

#include "common/support/appdir.h"
#include "companel/config/basic_settings.h"
#include "companel/link/port_name.h"

#include <QDir>
#include <gtest/gtest.h>

namespace companel::test {

inline ::testing::AssertionResult PrepareCoreFolder(const QString& folder) {
    support::SetAppDir(folder);
    if (!QDir().mkpath(PortLinkFolder()) || !QDir().mkpath(folder + QStringLiteral("/配置文件")) ||
        !WritePortSetting(QStringLiteral("3")))
        return ::testing::AssertionFailure() << "cannot prepare " << folder.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace companel::test
