#pragma once

#include <functional>

#include <QHash>
#include <QString>
#include <QVariant>

#include "settings/WatermarkSettings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSlider;
class QSpinBox;
class QToolButton;
class UpDown;

namespace tessarin {

// The settings that a window keeps in its controls: for every key, how its value is
// read from the control and how it is set there. Section and key names compare
// without regard to case. A key that no control holds is a programming error: value()
// and setValue() throw std::logic_error naming the holder given at construction.
class ControlBindings : public WatermarkSettings {
public:
    struct Binding {
        std::function<QVariant()> get;
        std::function<void(const QVariant&)> set;
    };

    // holder: what the error message calls the window ("main window").
    explicit ControlBindings(const char* holder) : m_holder(holder) {}

    // Binds a key of the key table; an unknown key throws std::logic_error.
    void bind(const char* section, const char* key, Binding binding);
    // Keys of section "Settings" bound to a control of each kind.
    void bindCheck(const char* key, QCheckBox* box);
    void bindToggle(const char* key, QToolButton* button);
    void bindRadio(const char* key, QRadioButton* button);
    void bindChoice(const char* key, QComboBox* choice);
    void bindSlider(const char* key, QSlider* slider);
    void bindMargin(const char* key, UpDown* spin);
    void bindField(const char* key, QLineEdit* field);
    void bindMemo(const char* key, QPlainTextEdit* memo);
    void bindSpin(const char* key, QSpinBox* spin);
    // A percentage with one decimal held by the key in thousandths (40 shows 4,0 %).
    void bindPerMille(const char* key, QDoubleSpinBox* spin);

    QVariant value(const SettingKey& key) const override;
    // The value as its control takes it, by the rules of MemorySettings.
    void setValue(const SettingKey& key, const QVariant& value) override;

private:
    const Binding& bindingOf(const SettingKey& key) const;

    const char* m_holder;
    QHash<QString, Binding> m_bindings;
};

} // namespace tessarin
