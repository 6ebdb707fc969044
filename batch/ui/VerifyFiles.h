#pragma once

#include <functional>

#include <QStringList>
#include <QWidget>

#include "batch/BatchRun.h"
#include "settings/WatermarkSettings.h"

class QAction;
class QListWidget;
class QMenu;
class QPushButton;

namespace tessarin {
class WorkingPicture;
}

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

    // The working picture a double-clicked file is opened into (pictureOpened() then
    // asks the preview window to show it). Not owned; without one a double-click does
    // nothing.
    void setWorkingPicture(tessarin::WorkingPicture* picture) { m_workingPicture = picture; }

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

signals:
    // A double-click made the file the working picture: the preview window shows it.
    void pictureOpened(const QString& file);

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
    tessarin::WorkingPicture* m_workingPicture = nullptr;
};
