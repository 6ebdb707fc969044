#pragma once

#include <QStringList>
#include <QWidget>

#include "picturefiles/WorkingPicture.h"
#include "settings/WatermarkSettings.h"
#include "viewing/ui/PreviewHost.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QSlider;
class QToolButton;
class TMyImage;
class THistogrammForm;
class QRubberBand;
class TMetaInfoForm;

// The preview window. It shows the working picture fitted or zoomed, steps through
// the pictures of its folder and holds the keys of "PreviewWindow Section": its
// position and size, the fit button and the zoom track bar. Its display control shows the
// working picture's bitmap, and fits or zooms it again whenever the working picture
// changes.
class TForm2 : public QWidget, public tessarin::WatermarkSettings {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // Set once at start; not owned. Without a host the window shows its picture but
    // changes nothing elsewhere.
    void setHost(PreviewHost* host) { m_host = host; }
    // The working picture shown and stepped through: set once at start, not owned, and
    // set back to nullptr before it goes. Without one the window has a working picture of
    // its own.
    void setWorkingPicture(tessarin::WorkingPicture* picture);
    tessarin::WorkingPicture& workingPicture() const { return *m_picture; }
    void setCompanionWindows(TMetaInfoForm* metaInfo, THistogrammForm* histogram);

    // Keys owned by the preview window; any other key throws std::logic_error.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;

    TMyImage* image() const { return m_image1; }
    QScrollArea* scrollBox() const { return m_scrollBox; }
    QToolButton* fitButton() const { return m_fit; }
    QSlider* zoomSlider() const { return m_zoom; }

    // Re-applies the fit switch or the zoom factor.
    void ApplyFitOrZoom();
    // Lists the pictures of the folder of that path, sorted without regard to case,
    // and places the current index where the path stands or would be inserted.
    // While a given list is in use (UseGivenList) and holds the path, only the place in it
    // moves.
    void BuildFolderList(const QString& path);
    // Steps through these pictures (absolute paths, the first the one shown) instead of
    // the folder's, until a picture outside them is shown.
    void UseGivenList(const QStringList& paths);
    bool usesGivenList() const { return m_givenList; }
    // Enables the main window's picture commands, refreshes the status panels, refills
    // the metadata grid and, while its window is visible, redraws the histogram.
    void RefreshPreviewState();
    // Tells in the status line where a protected file was written: its name and folder,
    // with a link that opens the folder. Stays until another picture is shown.
    void showSavedFile(const QString& path);
    QLabel* savedPanel() const { return m_savedPanel; }

    const QStringList& folderList() const { return m_folderList; }
    int currentIndex() const { return m_index; }

    // Whether a file name passes the folder list's picture filter.
    static bool isListedPicture(const QString& name);

    // The zoom track bar's least width: room for a setting by hand.
    static constexpr int ZoomSliderWidth = 120;

public slots:
    void PreviousClick();
    void NextClick();
    void MetaInfoClick();
    void HistogramClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Dragging the text or the graphic on the picture moves it (PreviewHost).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPlace();
    void zoomStep();
    void stepTo(int index);
    void listFolder(const QString& folder);
    void askForAlwaysOnTop();
    void refreshCompanionWindows();

    PreviewHost* m_host = nullptr;
    // The working picture used when none is set.
    tessarin::WorkingPicture m_ownPicture;
    tessarin::WorkingPicture* m_picture = nullptr;
    QMetaObject::Connection m_bitmapWatch;
    QMetaObject::Connection m_changeWatch;
    TMetaInfoForm* m_metaInfo = nullptr;
    THistogrammForm* m_histogram = nullptr;

    QToolButton* m_fit = nullptr;
    QSlider* m_zoom = nullptr;
    QLabel* m_percent = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QLabel* m_fileCount = nullptr;
    QScrollArea* m_scrollBox = nullptr;
    TMyImage* m_image1 = nullptr;
    QLabel* m_sizePanel = nullptr;
    QLabel* m_pathPanel = nullptr;
    QLabel* m_savedPanel = nullptr;
    // A drag of the watermark under way: which, where it started (picture pixels) and the
    // area it had then.
    struct WatermarkDrag {
        bool active = false;
        bool graphic = false;
        QPoint start;
        QRect area;
    } m_drag;
    QRubberBand* m_dragBand = nullptr;
    QPoint picturePoint(const QPoint& widgetPoint) const;
    QRect widgetRect(const QRect& pictureRect) const;
    // The source whose protected file the saved panel names.
    QString m_savedSource;
    // The row of both tool bars.
    QHBoxLayout* m_bars = nullptr;

    QStringList m_folderList;
    int m_index = 0;
    // The folder the list was read from and its change time then: a step inside an
    // unchanged folder looks the new picture up instead of reading the folder again.
    QString m_listedFolder;
    qint64 m_listedStamp = -1;
    bool m_listing = false;
    bool m_asking = false;
    // The list holds pictures handed to the program, not the folder's.
    bool m_givenList = false;
};
