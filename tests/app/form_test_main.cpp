// SPDX-License-Identifier: MIT
// GoogleTest entry point with the platform's application object, whose
// title is the caption of the default error box. Headless unless the caller
// chose a platform.
#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "platform/application.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    TApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
