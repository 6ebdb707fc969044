#pragma once

#include <functional>

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace tessarin {

// What the first-start assistant "Erste Schritte" asks of a new user.
struct FirstStepsChoices {
    // The name in the copyright line "%(c)% %JAHR% <name>" (and the JPEG comment).
    QString name;
    // A graphic watermark; empty for none (the graphic watermark is then off).
    QString logo;
    // JPEG at quality 90; else each picture keeps its own format.
    bool jpeg = false;
    // Where the protected pictures go; empty: beside the original.
    QString outputFolder;
    // Text and graphic sized relative to the picture.
    bool relativeSize = true;
};

// The small dialog of the first start (and of "Erste Schritte..." in the help menu). Its
// fields have object names for the tests: "FirstStepsName", "FirstStepsLogo",
// "FirstStepsOriginal", "FirstStepsJpeg", "FirstStepsFolder", "FirstStepsRelative".
class FirstStepsDialog : public QDialog {
    Q_OBJECT

public:
    explicit FirstStepsDialog(QWidget* parent = nullptr);

    FirstStepsChoices choices() const;

protected:
    // Kept on the screen, over its main window.
    void showEvent(QShowEvent* event) override;

private:
    void chooseLogo();
    void chooseFolder();

    QLineEdit* m_name = nullptr;
    QLineEdit* m_logo = nullptr;
    QRadioButton* m_original = nullptr;
    QRadioButton* m_jpeg = nullptr;
    QLineEdit* m_folder = nullptr;
    QCheckBox* m_relative = nullptr;
};

// The copyright line the assistant makes of a name.
QString firstStepsCopyrightLine(const QString& name);

// Runs the dialog modally; true for "Übernehmen". A test installs a hook that fills in
// the fields and answers without a modal loop; an empty hook brings the dialog back.
using FirstStepsHook = std::function<bool(FirstStepsDialog& dialog)>;
void setFirstStepsHook(FirstStepsHook hook);
bool runFirstStepsDialog(FirstStepsDialog& dialog);

} // namespace tessarin
