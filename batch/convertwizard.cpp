/*
 * Keeps the wizard's options in memory behind the settings interface. Each read or write of a
 * value passes the owner check first, so a key of another section throws before the store is
 * touched.
 */
#include "batch/convertwizard.h"

#include <stdexcept>
#include <string>

#include "settings/SettingsFile.h"

TconvertWizardForm::TconvertWizardForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("convertWizardForm"));
    setWindowTitle(QStringLiteral("Tessarin-Assistent"));
    setModal(true);
    setProperty("helpContext", 16);
}

void TconvertWizardForm::checkOwner(const tessarin::SettingKey& key) {
    if (key.owner != tessarin::SettingOwner::Wizard)
        throw std::logic_error(std::string("batch wizard does not hold the setting ") + key.key);
}

QVariant TconvertWizardForm::value(const tessarin::SettingKey& key) const {
    checkOwner(key);
    return m_options.value(key);
}

void TconvertWizardForm::setValue(const tessarin::SettingKey& key, const QVariant& value) {
    checkOwner(key);
    m_options.setValue(key, value);
}

void TconvertWizardForm::readOptions(const QString& iniPath) {
    // The dialog hands itself over as the settings object, so values set through it meet the same
    // owner check.
    tessarin::ReadWizardSettings(iniPath, *this);
}

void TconvertWizardForm::writeOptions(const QString& iniPath) {
    tessarin::WriteWizardSettings(iniPath, *this);
}
