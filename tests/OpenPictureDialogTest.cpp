// The open-picture dialog lives as long as the program: hidden, it does not watch the
// folders it listed (a busy folder would keep the program working while it waits);
// shown again, it lists its folder afresh.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "TestSupport.h"
#include "app/ui/OpenPictureDialog.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

TEST(OpenPictureDialog, WatchesItsFolderOnlyWhileShownAndListsItAfreshWhenShownAgain) {
    QTemporaryDir folder;
    writeBytes(folder.filePath(QStringLiteral("erstes.jpg")), "x");
    TOpenPictureDialog dialog;
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    dialog.setDirectory(folder.path());
    EXPECT_TRUE(model->testOption(QFileSystemModel::DontWatchForChanges));

    dialog.show();
    EXPECT_FALSE(model->testOption(QFileSystemModel::DontWatchForChanges));
    dialog.hide();
    EXPECT_TRUE(model->testOption(QFileSystemModel::DontWatchForChanges));

    // A file that came while the dialog was hidden is there when it shows again.
    writeBytes(folder.filePath(QStringLiteral("zweites.jpg")), "x");
    dialog.show();
    EXPECT_FALSE(model->testOption(QFileSystemModel::DontWatchForChanges));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return model->index(folder.filePath(QStringLiteral("zweites.jpg"))).isValid(); },
        5000));
    dialog.hide();
}

} // namespace
