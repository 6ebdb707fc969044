#pragma once

#include <functional>
#include <utility>

#include <QStringList>
#include <QWidget>

#include "batch/BatchRun.h"
#include "settings/WatermarkSettings.h"

class QAction;
class QListWidget;
class QMenu;
class QPushButton;

// The list of the files a batch search found, for review before the run. The batch run
// reads the entries and their ticks through BatchEntries while it runs.
class TVerifyFilesForm : public QWidget,
                         public tessarin::WatermarkSettings,
                         public tessarin::BatchEntries {
    Q_OBJECT

public:
    explicit TVerifyFilesForm(QWidget* parent = nullptr);

    // The position and size keys of "VerifyWindow Section"; any other key throws std::logic_error.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;

    // The entries.
    int count() const override;
    QString path(int index) const override;
    bool isTicked(int index) const override;
    void clearEntries();
    // Adds an entry, ticked.
    void addEntry(const QString& path);
    void setTicked(int index, bool ticked);

    // What a double-click does with a file: it becomes the working picture and shows in
    // the preview window (WizardHost::showInPreview); the list's window is the parent of
    // what that tells the user.
    void setPictureOpener(std::function<void(const QString& file, QWidget* parent)> open) {
        m_openPicture = std::move(open);
    }

    // The caption gets the number of entries, the start button the action, and the
    // window shows.
    void showList(std::function<void()> startAction);

    QListWidget* list() const { return m_list; }
    QMenu* contextMenu() const { return m_menu; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* helpButton() const { return m_help; }

    // The handlers.
    void StartClick();
    void CancelClick();
    void HelpClick();
    void SelectAllClick();
    void SelectNoneClick();
    void SelectMarkedClick();
    void UnselectMarkedClick();
    // Before the context menu opens: the two commands on highlighted entries need two.
    void PopupMenuPopup();
    void ListDblClick();
    // After every click in the list and every context-menu command.
    void CountTicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Kept on the screen, beside the main window the first time.
    void showEvent(QShowEvent* event) override;

private:
    void tickMarked(bool ticked);
    void tickAll(bool ticked);

    QListWidget* m_list;
    QMenu* m_menu;
    QAction* m_selectAll;
    QAction* m_selectNone;
    QAction* m_selectMarked;
    QAction* m_unselectMarked;
    QPushButton* m_start;
    QPushButton* m_cancel;
    QPushButton* m_help;
    std::function<void()> m_startAction;
    std::function<void(const QString&, QWidget*)> m_openPicture;
};
