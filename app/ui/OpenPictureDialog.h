#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QWidget>

class QLabel;
class QToolButton;

namespace tessarin {

// What the preview pane shows of a file: the platform's picture reader first, then the
// program's own loader (TIFF variants and metafiles the platform does not read), with
// the busy message held and a metadata slot of its own that is thrown away. A null
// image when neither can read the file.
QImage readPreviewPicture(const QString& path);

// The small bitmap shown in place of a picture that cannot be read.
QImage previewPlaceholder();

// A picture scaled proportionally and centred in the widget; "(None)" while there is
// none.
class PicturePane : public QWidget {
    Q_OBJECT

public:
    explicit PicturePane(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }
    // The rectangle the picture takes, fitted into the widget less border on each side.
    static QRect fittedArea(QSize picture, QRect area, int border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

// The tool window "Bildvorschau": the picture stretched proportionally and centred, in
// a window of the picture's size plus 5 pixels on each side, but no larger than three
// quarters of the screen. Esc closes it.
class PicturePreviewWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr int Border = 5;

    explicit PicturePreviewWindow(QWidget* parent = nullptr);
    void showPicture(const QImage& picture);
    const QImage& picture() const { return m_pane->picture(); }
    // The window size for a picture on a screen of that size.
    static QSize windowSize(QSize picture, QSize screen);

private:
    PicturePane* m_pane;
};

// The open-picture dialog "Bilddatei auswählen": the program's own file dialog (the
// same on every desktop), one existing file, the picture filters, and a preview pane
// beside the file list with a caption line, the picture and the "Bildvorschau" button.
class TOpenPictureDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit TOpenPictureDialog(QWidget* parent = nullptr);

    // Shows the file in the preview pane; an empty path or a folder shows "(None)".
    void showPreviewOf(const QString& path);

    QString previewCaption() const;
    // The picture in the pane: the file's, the placeholder, or null for "(None)".
    const QImage& previewPicture() const;
    QToolButton* previewButton() const { return m_previewButton; }
    PicturePreviewWindow* previewWindow() const { return m_previewWindow; }

public slots:
    // The "Bildvorschau" button: the picture in a window of its own.
    void PreviewClick();

protected:
    // The dialog lives as long as the program. While it is hidden it does not watch the
    // folders it has listed (a busy folder would keep the program working for nothing);
    // shown again, it reads its folder afresh and watches it again.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* m_caption = nullptr;
    PicturePane* m_pane = nullptr;
    QToolButton* m_previewButton = nullptr;
    PicturePreviewWindow* m_previewWindow = nullptr;
    QImage m_placeholder;
    // The file's own picture; null when the pane shows none or the placeholder.
    QImage m_filePicture;
};

} // namespace tessarin
