// The desktop program from start to exit, driven through its own windows the way a
// user does: open a camera picture, insert the watermark, save it, undo, save the
// configuration under a new name, load it again and quit.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>

#include "TestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/StartScreen.h"
#include "core/ui/MessageBoxes.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/PictureLoader.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"
#include "watermark/GraphicChoice.h"

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace tessarin;
using tessarin::test::pathForTestFile;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::readBytes;

namespace {

QStringList sectionLines(const QString& path, const char* section) {
    QStringList lines;
    for (const auto& [key, value] : IniFile(path).sectionEntries(QLatin1String(section)))
        lines << key + QLatin1Char('=') + value;
    return lines;
}

struct Loaded {
    QImage bitmap;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
};

Loaded load(const QString& path) {
    Loaded result;
    Picture picture;
    if (LoadPicture(path, picture, result.format, result.metadata))
        result.bitmap = picture.bitmap();
    return result;
}

void click(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

TEST(EndToEndTest, OpenInsertSaveUndoConfigureAndQuit) {
    ProgramFolderFixture folder;
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    const QString camera = QDir(pictures.path()).filePath(QStringLiteral("Kamera.jpg"));
    ASSERT_TRUE(QFile::copy(pathForTestFile(QStringLiteral("exif_Canon_40D.jpg")), camera));
    QFile(camera).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray cameraBytes = readBytes(camera);

    QStringList messages;
    setMessageBoxHandler([&](QWidget*, MessageKind, const QString& text) {
        messages << text;
        return true;
    });
    QString answer;
    QStringList titles;
    setFileDialogHook([&](QFileDialog& dialog) {
        titles << dialog.windowTitle();
        return answer;
    });
    struct Restore {
        ~Restore() {
            setFileDialogHook({});
            setMessageBoxHandler({});
        }
    } restore;

    auto windows = std::make_unique<TessarinWindows>();
    windows->startform->end();
    TForm1& form = *windows->form1;
    TForm2& preview = *windows->form2;
    ASSERT_TRUE(form.isVisible());
    auto button = [&](const char* name) {
        return form.findChild<QToolButton*>(QLatin1String(name));
    };
    auto action = [&](const char* name) { return form.findChild<QAction*>(QLatin1String(name)); };

    // The preview fitted to its window: at the starting zoom of 20 % the small camera
    // picture would leave the picture control too small to take a watermark.
    preview.show();
    if (!preview.fitButton()->isChecked())
        click(preview.fitButton());

    // Open the camera picture with the tool bar's "Öffnen".
    answer = camera;
    click(button("ToolButton1"));
    ASSERT_EQ(form.workingPicture().path(), camera);
    ASSERT_TRUE(preview.isVisible());
    const Loaded original = load(camera);
    ASSERT_FALSE(original.bitmap.isNull());
    EXPECT_EQ(preview.image()->picture().bitmap(), original.bitmap);
    ASSERT_TRUE(button("ToolButton2")->isEnabled());

    // Insert: the picture in the preview changes, the file does not.
    click(button("ToolButton2"));
    const QImage protectedPicture = preview.image()->picture().bitmap();
    EXPECT_NE(protectedPicture, original.bitmap);
    EXPECT_EQ(protectedPicture.size(), original.bitmap.size());
    EXPECT_EQ(readBytes(camera), cameraBytes);

    // Save in the source's own format, with the thumbnail beside it.
    auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    pages->setCurrentWidget(form.findChild<QWidget*>(QStringLiteral("TabSheet5")));
    ASSERT_EQ(pages->tabText(pages->currentIndex()), QStringLiteral("Ausga&be"));
    auto* saveAsOrg = form.findChild<QRadioButton*>(QStringLiteral("saveAsOrg"));
    click(saveAsOrg);
    ASSERT_TRUE(saveAsOrg->isChecked());
    action("Speichern1")->trigger();
    const QString saved = QDir(pictures.path()).filePath(QStringLiteral("©Kamera.jpg"));
    ASSERT_TRUE(QFileInfo::exists(saved))
        << QDir(pictures.path()).entryList().join(QLatin1Char(' ')).toStdString() << " "
        << messages.join(QLatin1Char('|')).toStdString();
    const Loaded written = load(saved);
    ASSERT_FALSE(written.bitmap.isNull());
    EXPECT_EQ(written.format, QStringLiteral("JPG"));
    EXPECT_EQ(written.bitmap.size(), original.bitmap.size());
    // The camera's EXIF data came along without its thumbnail (a copy of the picture
    // without the watermark), and the picture is the protected one: closer to it than to
    // the source, JPEG losses allowed.
    ASSERT_NE(written.metadata, nullptr);
    ASSERT_NE(original.metadata, nullptr);
    auto entries = [](const ImageMetadata& m) {
        std::vector<std::pair<QString, QString>> list;
        for (const MetadataEntry& e : m.exifEntries())
            list.emplace_back(e.name, e.text);
        return list;
    };
    EXPECT_EQ(entries(*written.metadata), entries(*original.metadata));
    EXPECT_LT(written.metadata->exifSegment().size(), original.metadata->exifSegment().size());
    auto distance = [](const QImage& a, const QImage& b) {
        const QImage x = a.convertToFormat(QImage::Format_RGB32);
        const QImage y = b.convertToFormat(QImage::Format_RGB32);
        qint64 sum = 0;
        for (int row = 0; row < x.height(); ++row)
            for (int column = 0; column < x.width(); ++column) {
                const QRgb p = x.pixel(column, row);
                const QRgb q = y.pixel(column, row);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                       std::abs(qBlue(p) - qBlue(q));
            }
        return sum;
    };
    EXPECT_LT(distance(written.bitmap, protectedPicture),
              distance(written.bitmap, original.bitmap));
    const Loaded thumbnail =
        load(QDir(pictures.path()).filePath(QStringLiteral("Kamera_thumb.jpg")));
    ASSERT_FALSE(thumbnail.bitmap.isNull());
    EXPECT_LE(thumbnail.bitmap.width(), 150);
    EXPECT_LE(thumbnail.bitmap.height(), 100);
    EXPECT_TRUE(thumbnail.bitmap.width() == 150 || thumbnail.bitmap.height() == 100);

    // Undo: the source's picture again.
    click(button("ToolButton3"));
    EXPECT_EQ(preview.image()->picture().bitmap(), original.bitmap);

    // Save the configuration under a new name, change a setting, load it back.
    form.setRunningNumber(30);
    answer = QDir(pictures.path()).filePath(QStringLiteral("Projekt"));
    action("Einstellungenspeichernunter1")->trigger();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tessarin pro - Projekt"));
    ASSERT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Projekt.ini"))));
    form.findChild<QLineEdit*>(QStringLiteral("LFDNRLabel"))->setText(QStringLiteral("99"));
    form.setRunningNumber(99);
    answer = folder.file(QStringLiteral("Projekt.ini"));
    action("Einstellungenladen1")->trigger();
    EXPECT_EQ(form.runningNumber(), 30);
    EXPECT_EQ(form.configurationName(), QStringLiteral("Projekt.ini"));
    ASSERT_NE(form.recentConfigurationsMenu(), nullptr);

    // Quit through the menu.
    action("Beenden1")->trigger();
    EXPECT_FALSE(form.isVisible());
    windows.reset();

    EXPECT_EQ(titles, (QStringList{QStringLiteral("Bilddatei auswählen"),
                                   QStringLiteral("Konfiguration speichern unter"),
                                   QStringLiteral("Einstellungen laden")}));
    const QString standard = folder.file(QStringLiteral("Standard.ini"));
    EXPECT_EQ(sectionLines(standard, "MRU Pics"), QStringList{"F0=" + camera});
    EXPECT_EQ(sectionLines(standard, "MRU Config"),
              (QStringList{QStringLiteral("F0=Standard.ini"), QStringLiteral("F1=Projekt.ini")}));
    // The settings went into the configuration in use, not into "Standard.ini".
    EXPECT_FALSE(IniFile(standard).hasSection(QStringLiteral("Settings")));
    const IniFile projekt(folder.file(QStringLiteral("Projekt.ini")));
    EXPECT_EQ(projekt.value(QStringLiteral("Settings"), QStringLiteral("saveasorg")).value_or(""),
              QStringLiteral("1"));
    EXPECT_TRUE(projekt.hasSection(QStringLiteral("Wizard Section")));
    // No graphic was chosen with the graphic watermark on: told once, at the insert.
    EXPECT_EQ(messages, QStringList{tessarin::graphicLeftOutText()});
}

} // namespace
