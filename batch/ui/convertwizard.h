#pragma once

#include <map>
#include <string>

#include <QDialog>
#include <QString>

#include "settings/WatermarkSettings.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class WizardHost;

namespace tessarin {
class WorkingPicture;
}

// The batch wizard: three pages of options ("Wizard Section"), then the search of the
// folder tree and the file selection list, whose start button runs the batch.
class TconvertWizardForm : public QDialog, public tessarin::WatermarkSettings {
    Q_OBJECT

public:
    // The width in which the folder fields show their folders shortened.
    static constexpr int PathFieldWidth = 280;

    explicit TconvertWizardForm(QWidget* parent = nullptr);

    // The keys of "Wizard Section"; any other key throws std::logic_error. Switching a
    // radio button off deselects it, so a file can leave a group without a selection;
    // switching one on runs its click action.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;

    // The options from and into "Wizard Section" of a configuration file. Writing
    // raises tessarin::Error when the file cannot be written.
    void readOptions(const QString& iniPath);
    void writeOptions(const QString& iniPath);

    // The main window, through what it offers the wizard: the settings and graphic the
    // run uses, and the windows (file list, progress, log, thumbnail options) the wizard
    // drives. Not owned.
    void setMainWindow(WizardHost* main) { m_main = main; }
    // The working picture, whose path a run names the file in hand with and gives back at
    // its end. Not owned; without one the run leaves every working picture alone.
    void setWorkingPicture(tessarin::WorkingPicture* picture) { m_workingPicture = picture; }

    // Set by the progress window's cancel button, cleared when a run starts.
    bool& cancelFlag() { return m_cancel; }

    const QString& fullSearchPath() const { return m_searchPath; }
    const QString& fullSaveFolder() const { return m_saveFolder; }
    int currentPage() const;
    QPushButton* backButton() const { return m_back; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* helpButton() const { return m_help; }

    // Navigation and buttons.
    void BackClick();
    void NextClick();
    void CancelClick();
    void HelpClick();
    void ThumbnailSettingsClick();
    void SelectSearchFolderClick();
    void SelectFolderClick();
    // Radio click actions: the enabled states that follow them.
    void saveInNewFolderClick();
    void saveInOrgFolderClick();
    void useNewFileNameClick();
    void useOrgFileNameClick();
    // The folder fields gaining and losing the focus.
    void searchPathEnter();
    void searchPathExit();
    void saveFolderEnter();
    void saveFolderExit();
    // The output folder check with the program's message boxes.
    bool CheckOutputFolder(QString& text);
    // "&Fertigstellen": the search, the file list and the run as its start action.
    void FinishClick();
    // The file list's start action.
    void RunBatch();

    // The shortened form of a path for the folder fields.
    QString shortened(const QString& path) const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPage(int page);
    QWidget* makePage(int number, const QString& title);
    QCheckBox* check(QWidget* parent, const char* name, const QString& caption);
    QRadioButton* radio(QWidget* parent, QButtonGroup* group, const char* name,
                        const QString& caption);
    void setSearchPath(const QString& path);
    void setSaveFolder(const QString& path);
    static void checkOwner(const tessarin::SettingKey& key);

    WizardHost* m_main = nullptr;
    tessarin::WorkingPicture* m_workingPicture = nullptr;
    bool m_cancel = false;
    bool m_running = false;
    QString m_searchPath;
    QString m_saveFolder;

    QStackedWidget* m_pages = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_help = nullptr;
    QLineEdit* m_searchPathEdit = nullptr;
    QLineEdit* m_saveFolderEdit = nullptr;
    QPushButton* m_selectSearchFolder = nullptr;
    QPushButton* m_selectFolder = nullptr;
    QCheckBox* m_useOrgStructure = nullptr;
    QCheckBox* m_structureFromSearch = nullptr;
    QLineEdit* m_newFileName = nullptr;
    // The controls of the boolean keys, by key.
    std::map<std::string, QAbstractButton*> m_buttons;
};
