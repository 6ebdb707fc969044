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
class PreviewHost;
class TForm2;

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

    // Where a double-click shows a file: the preview window and the main window's
    // working picture. Not owned.
    void setPreview(TForm2* preview, PreviewHost* host) {
        m_preview = preview;
        m_previewHost = host;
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
    TForm2* m_preview = nullptr;
    PreviewHost* m_previewHost = nullptr;
};
