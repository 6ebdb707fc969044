// The output page's tabs of the size and of the further outputs, and the save command
// with them.
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "core/ui/MessageBoxes.h"
#include "output/ProtectRoad.h"
#include "picturefiles/PictureLoader.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"
#include "watermark/ComposeOptions.h"
#include "watermark/Compositor.h"
#include "watermark/ExportResize.h"

using namespace tessarin;
using tessarin::test::find;
using tessarin::test::ProgramFolderFixture;

namespace {

// Reads a written file back through the program's own loader. The fixed format matters because
// QImage's comparison also fails on differing formats. A file that cannot be loaded gives a null
// image, whose size matches no expected one.
QImage pixelsOf(const QString& path) {
    const LoadedPicture loaded = loadPicture(path);
    return loaded.loaded() ? loaded.picture.bitmap().convertToFormat(QImage::Format_RGB32)
                           : QImage();
}

// Drives the running program through its settings: a test sets values on the form, checks that the
// page's controls follow, triggers the save command and reads the written files back. Questions
// asked on the way land in messages and are answered with answer.
class OutputSizePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pictures.isValid());
        setMessageBoxHandler([this](QWidget*, MessageKind, const QString& text) {
            messages << text;
            // answer is read when the box is raised, so a test may change it halfway, before the
            // step that asks.
            return answer;
        });
        windows = test::startWithFittedPreview();
        form = windows->form1.get();
    }
    void TearDown() override {
        windows.reset();
        setMessageBoxHandler({});
    }
    // The further outputs share key names such as resize.mode with the main output and with each
    // other, so the section has to be named. The tests use setting() with a key alone for the main
    // output.
    void set(const char* section, const char* key, const QVariant& value) {
        form->setValue(setting(section, key), value);
    }
    QVariant get(const char* section, const char* key) const {
        return form->value(setting(section, key));
    }

    ProgramFolderFixture folder;
    QTemporaryDir pictures;
    std::unique_ptr<TessarinWindows> windows;
    TForm1* form = nullptr;
    QStringList messages;
    bool answer = true;
};

TEST_F(OutputSizePageTest, TheFurtherOutputsListHoldsEveryKeyOfItsSections) {
    auto* list = find<QListWidget>(form, "FurtherOutputsList");
    ASSERT_EQ(list->count(), ExtraOutputCount);
    // Every key of the sections takes its default and a value of its own.
    for (int n = 1; n <= ExtraOutputCount; ++n) {
        const char* section = extraOutputSection(n);
        for (const SettingKey& key : settingsTable()) {
            if (qstrcmp(key.section, section) != 0)
                continue;
            SCOPED_TRACE(std::string(section) + "/" + key.key);
            // Compared as text, so a value kept as another variant type does not count as a
            // difference.
            EXPECT_EQ(settingText(key, form->value(key)), settingText(key, key.defaultValue));
        }
    }
    set("Output 3 Section", "enabled", true);
    set("Output 3 Section", "resize.mode", 6);
    set("Output 3 Section", "resize.boxwidth", 1080);
    set("Output 3 Section", "resize.boxheight", 1080);
    set("Output 3 Section", "suffix", QStringLiteral("_quadrat"));
    set("Output 3 Section", "jpegcomression", 400); // brought into range
    // Rows count from 0 and outputs from 1, so item(2) belongs to "Output 3 Section".
    EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
    EXPECT_TRUE(list->item(2)->text().contains(QStringLiteral("1080x1080")));
    // The 400 set above reads back as 100, the top of the range.
    EXPECT_EQ(get("Output 3 Section", "jpegcomression").toInt(), 100);
    EXPECT_EQ(get("Output 2 Section", "suffix").toString(), QStringLiteral("_2"));

    // The editor shows the row chosen and changes what it holds.
    list->setCurrentRow(2);
    auto* suffix = find<QLineEdit>(form, "FurtherSuffix");
    EXPECT_EQ(suffix->text(), QStringLiteral("_quadrat"));
    // Mode 6 works with a box, so the single size is locked and the box fields are open.
    EXPECT_FALSE(find<QSpinBox>(form, "FurtherSize")->isEnabled());
    EXPECT_TRUE(find<QSpinBox>(form, "FurtherBoxWidth")->isEnabled());
    suffix->setText(QStringLiteral("_q"));
    find<QComboBox>(form, "FurtherFormat")->setCurrentIndex(3);
    EXPECT_EQ(get("Output 3 Section", "suffix").toString(), QStringLiteral("_q"));
    EXPECT_EQ(get("Output 3 Section", "saveformat").toInt(), 3);
    list->setCurrentRow(0);
    // The same line edit now serves output 1. Filling it must not count as typing for the row left
    // behind: the next check would fail if "_1" had been written to output 3.
    EXPECT_EQ(suffix->text(), QStringLiteral("_1"));
    EXPECT_EQ(get("Output 3 Section", "suffix").toString(), QStringLiteral("_q"));

    // Through a configuration file and back into a fresh program.
    const QString path = folder.file(QStringLiteral("Ausgaben.ini"));
    WriteSettings(path, *form);
    // The old program is gone before the new one starts, so the values can come from the file
    // alone. form pointed into the old one and has to be fetched again.
    windows.reset();
    windows = test::startWithFittedPreview();
    form = windows->form1.get();
    ReadSettings(path, *form);
    EXPECT_TRUE(get("Output 3 Section", "enabled").toBool());
    EXPECT_EQ(get("Output 3 Section", "suffix").toString(), QStringLiteral("_q"));
    EXPECT_EQ(get("Output 3 Section", "resize.boxheight").toInt(), 1080);
    EXPECT_FALSE(get("Output 4 Section", "enabled").toBool());
}

TEST_F(OutputSizePageTest, TheSizeTabShowsTheOutputSizeOfTheOpenPicture) {
    auto* sizeLabel = find<QLabel>(form, "OutputSizeLabel");
    EXPECT_TRUE(sizeLabel->text().contains(QStringLiteral("kein Bild")));
    const QString file = pictures.filePath(QStringLiteral("Strand.png"));
    ASSERT_TRUE(QImage(600, 400, QImage::Format_RGB32).save(file));
    ASSERT_TRUE(form->openPictureFile(file));
    EXPECT_EQ(sizeLabel->text(), QStringLiteral("Ausgabe: 600 x 400 Pixel (Bild: 600 x 400)"));
    form->setValue(setting("resize.mode"), 6);
    form->setValue(setting("resize.boxwidth"), 300);
    form->setValue(setting("resize.boxheight"), 300);
    // 600 x 400 fitted into the box by its proportions would be 300 x 200. The expected 300 x 300
    // shows that mode 6 takes both box sides as the output size.
    EXPECT_EQ(sizeLabel->text(), QStringLiteral("Ausgabe: 300 x 300 Pixel (Bild: 600 x 400)"));
    EXPECT_FALSE(find<QSpinBox>(form, "ResizeSize")->isEnabled());
}

TEST_F(OutputSizePageTest, SavingWritesTheResizedPictureAndTheFurtherOutputs) {
    const QString file = pictures.filePath(QStringLiteral("Strand.png"));
    QImage source(600, 400, QImage::Format_RGB32);
    // Neighbouring pixels differ throughout, so a different order of resizing and composing can
    // show up in the exact comparison below.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            source.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 200));
    ASSERT_TRUE(source.save(file));
    const auto s = [this](const char* key, const QVariant& v) { form->setValue(setting(key), v); };
    s("showpic", false);
    s("showtext", true);
    s("createthumbnails.single", false);
    s("saveformat", 3); // PNG
    s("resize.mode", 1);
    s("resize.size", 300);
    set("Output 1 Section", "enabled", true);
    set("Output 1 Section", "resize.size", 150);
    set("Output 1 Section", "suffix", QStringLiteral("_klein"));
    ASSERT_TRUE(form->openPictureFile(file));
    // With the watermark made first, the save command has nothing to ask, hence the empty
    // messages. The next test skips this step.
    form->CreateWatermarkClick();
    form->findChild<QAction*>(QStringLiteral("Speichern1"))->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();

    const QImage main = pixelsOf(pictures.filePath(QStringLiteral("©Strand.png")));
    ASSERT_EQ(main.size(), QSize(300, 200));
    // Own size and own format: 600 x 400 with a long edge of 150 is 150 x 100, and output 1 is a
    // JPEG by default while the main output is a PNG.
    EXPECT_EQ(pixelsOf(pictures.filePath(QStringLiteral("©Strand_klein.jpg"))).size(),
              QSize(150, 100));
    // The watermark is composed on the resized picture, not resized with it: what the road
    // makes of the file.
    ResizeOptions half;
    half.mode = ResizeMode::LongEdge;
    half.size = 300;
    // The expected picture is built in the order that counts: load, resize, then compose. Swapping
    // the last two would scale the watermark down too.
    ProtectedPicture road = loadProtection(file, {});
    resizeProtection(road, half, {});
    qint32 number = 0;
    composeInto(road.picture, readComposeOptions(*form), {file, nullptr, &form->watermarkGraphic()},
                number);
    // Exact equality is possible because the main output is a PNG, which loses nothing.
    EXPECT_EQ(main, road.picture.bitmap().convertToFormat(QImage::Format_RGB32));
    // The preview showed the output as it was written.
    EXPECT_EQ(windows->form2->image()->picture().bitmap().convertToFormat(QImage::Format_RGB32),
              main);
}

TEST_F(OutputSizePageTest, APictureSavedWithoutItsWatermarkIsResizedWithoutOne) {
    const QString file = pictures.filePath(QStringLiteral("Feld.png"));
    QImage source(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            source.setPixel(x, y, qRgb((3 * x) % 256, y % 256, 90));
    ASSERT_TRUE(source.save(file));
    for (const auto& [key, value] :
         {std::pair{"showpic", QVariant(false)}, std::pair{"showtext", QVariant(true)},
          std::pair{"createthumbnails.single", QVariant(false)},
          std::pair{"saveformat", QVariant(3)}, std::pair{"resize.mode", QVariant(3)},
          std::pair{"resize.size", QVariant(250)}})
        form->setValue(setting(key), value);
    set("Output 2 Section", "enabled", true);
    set("Output 2 Section", "saveformat", 3);
    ASSERT_TRUE(form->openPictureFile(file));
    // Saved without inserting: Nein saves the picture as it is, at its output's size.
    answer = false;
    form->findChild<QAction*>(QStringLiteral("Speichern1"))->trigger();
    // Proves that the question was asked; otherwise the answer Nein would have had no part in the
    // result.
    ASSERT_FALSE(messages.isEmpty());
    ProtectedPicture road = loadProtection(file, {});
    ResizeOptions width;
    width.mode = ResizeMode::Width;
    width.size = 250;
    // 400 x 300 at width 250 has no whole height (187.5), so the expected picture comes from the
    // resize itself rather than from a size written out here.
    resizeProtection(road, width, {});
    const QImage plain = road.picture.bitmap().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(pixelsOf(pictures.filePath(QStringLiteral("©Feld.png"))), plain);
    EXPECT_EQ(pixelsOf(pictures.filePath(QStringLiteral("©Feld_2.png"))).size(), QSize(400, 300))
        << "a further output in full size";
    // Output 2 starts from the loaded source, not from the 250 pixel wide main output: enlarging
    // that again could not give back these pixels.
    EXPECT_EQ(pixelsOf(pictures.filePath(QStringLiteral("©Feld_2.png"))),
              source.convertToFormat(QImage::Format_RGB32));
}

} // namespace
