#pragma once

#include <QDialog>
#include <QString>

#include "settings/WatermarkSettings.h"

// The batch wizard. It holds the options of "Wizard Section".
class TconvertWizardForm : public QDialog, public tessarin::WatermarkSettings {
    Q_OBJECT

public:
    explicit TconvertWizardForm(QWidget* parent = nullptr);

    // The keys of "Wizard Section"; any other key throws std::logic_error.
    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;

    // The options from and into "Wizard Section" of a configuration file. Writing
    // raises tessarin::Error when the file cannot be written.
    void readOptions(const QString& iniPath);
    void writeOptions(const QString& iniPath);

private:
    static void checkOwner(const tessarin::SettingKey& key);

    // Until the wizard's pages exist, the options live here; MemorySettings applies
    // the same rules to them that the pages' radio buttons will.
    tessarin::MemorySettings m_options;
};
