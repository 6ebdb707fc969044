/*
 * Ties settings keys to the widgets that show them, so a setting is read from and written to the
 * live control and no second copy is kept here. Each bind call stores a getter and a setter lambda
 * under a lower-case name. value() and setValue() look that pair up, and setValue() first converts
 * the value to the key's type and range. The lambdas hold plain widget pointers, so a widget must
 * outlive any use of its binding, and a key must be bound before it is read or written.
 */
#include "settings/ui/ControlBindings.h"

#include <stdexcept>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <cmath>

#include "settings/ui/UpDown.h"

namespace tessarin {

namespace {

// Section and key names compare without regard to case.
QString bindingName(const SettingKey& key) {
    // The slash keeps section and key apart: "Settings" with "LfdNr" becomes "settings/lfdnr".
    return QString::fromLatin1(key.section).toLower() + QLatin1Char('/') + key.name().toLower();
}

} // namespace

void ControlBindings::bind(const char* section, const char* key, Binding binding) {
    // An unknown key throws std::logic_error here, so a misspelt name shows up when binding and
    // not at the first use.
    const SettingKey& k = setting(section, key);
    m_bindings.insert(bindingName(k), std::move(binding));
}

void ControlBindings::bindCheck(const char* key, QCheckBox* box) {
    bind(SettingsSection, key,
         {[box] { return QVariant(box->isChecked()); },
          [box](const QVariant& v) { box->setChecked(v.toBool()); }});
}

void ControlBindings::bindToggle(const char* key, QToolButton* button) {
    // Only the down state: its click handler does not run.
    bind(SettingsSection, key,
         {[button] { return QVariant(button->isChecked()); },
          [button](const QVariant& v) { button->setChecked(v.toBool()); }});
}

void ControlBindings::bindRadio(const char* key, QRadioButton* button) {
    // The partner in the button group goes off by itself; the selected one cannot be
    // switched off on its own.
    bind(SettingsSection, key,
         {[button] { return QVariant(button->isChecked()); },
          [button](const QVariant& v) {
              // An off value does nothing, so when a whole group is loaded only the on values
              // count, and of two on values the later one wins.
              if (v.toBool())
                  button->setChecked(true);
          }});
}

void ControlBindings::bindChoice(const char* key, QComboBox* choice) {
    bind(SettingsSection, key,
         {[choice] { return QVariant(choice->currentIndex()); },
          [choice](const QVariant& v) { choice->setCurrentIndex(v.toInt()); }});
}

void ControlBindings::bindSlider(const char* key, QSlider* slider) {
    bind(SettingsSection, key,
         {[slider] { return QVariant(slider->value()); },
          [slider](const QVariant& v) { slider->setValue(v.toInt()); }});
}

void ControlBindings::bindMargin(const char* key, UpDown* spin) {
    bind(SettingsSection, key,
         {[spin] { return QVariant(spin->position()); },
          [spin](const QVariant& v) { spin->setPosition(v.toInt()); }});
}

void ControlBindings::bindField(const char* key, QLineEdit* field) {
    bind(SettingsSection, key,
         {[field] { return QVariant(field->text()); },
          [field](const QVariant& v) { field->setText(v.toString()); }});
}

void ControlBindings::bindMemo(const char* key, QPlainTextEdit* memo) {
    bind(SettingsSection, key,
         {[memo] {
              const QString text = memo->toPlainText();
              // Splitting an empty string would give a list with one empty line, hence the special
              // case. A trailing line break does count: "a\n" gives "a" and an empty line.
              return QVariant(text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')));
          },
          [memo](const QVariant& v) {
              memo->setPlainText(v.toStringList().join(QLatin1Char('\n')));
          }});
}

// The spin box also applies its own range, so that range has to cover the key's range or a value
// reads back changed.
void ControlBindings::bindSpin(const char* key, QSpinBox* spin) {
    bind(SettingsSection, key,
         {[spin] { return QVariant(spin->value()); },
          [spin](const QVariant& v) { spin->setValue(v.toInt()); }});
}

// The setting is a whole number of tenths of what the spin box shows: 125 is shown as 12.5 and
// read back as 125. Rounding matters because the product can land just below a whole number, which
// a plain cast would cut down by one.
void ControlBindings::bindPerMille(const char* key, QDoubleSpinBox* spin) {
    bind(SettingsSection, key,
         {[spin] { return QVariant(int(std::lround(spin->value() * 10.0))); },
          [spin](const QVariant& v) { spin->setValue(v.toInt() / 10.0); }});
}

const ControlBindings::Binding& ControlBindings::bindingOf(const SettingKey& key) const {
    const auto it = m_bindings.constFind(bindingName(key));
    // A key that is valid but was not bound here is a programming error; the message names the
    // holder and the key.
    if (it == m_bindings.constEnd())
        throw std::logic_error(std::string("the ") + m_holder + " holds no setting " + key.section +
                               "/" + key.key);
    return *it;
}

QVariant ControlBindings::value(const SettingKey& key) const {
    return bindingOf(key).get();
}

void ControlBindings::setValue(const SettingKey& key, const QVariant& value) {
    const Binding& binding = bindingOf(key);

    // What a control makes of a value, the same rules as MemorySettings.
    QVariant v;
    switch (key.type) {
    case SettingType::Boolean:
        v = value.toBool();
        break;
    case SettingType::Integer:
    case SettingType::Colour:
        // Only text takes this path; a number for the same key is clamped below. With a range of 0
        // to 100, "abc" gives 0 and 150 gives 100.
        if (key.readAsText && value.typeId() == QMetaType::QString)
            v = spinValueFromText(value.toString(), key.minimum, key.maximum);
        else if (key.hasRange())
            v = clampToRange(value.toInt(), key.minimum, key.maximum);
        else
            v = value.toInt();
        break;
    case SettingType::Text:
        v = value.toString();
        break;
    case SettingType::Lines:
        v = value.toStringList();
        break;
    }
    // The setters rely on v already having the key's type.
    binding.set(v);
}

} // namespace tessarin
