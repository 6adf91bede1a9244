#include "WidgetAccessibility.h"

#include "AnalogSlider.h"
#include "NumberLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class NumberLabelAccessible : public QAccessibleWidget
{
public:
    explicit NumberLabelAccessible(NumberLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    { }
    QString text(QAccessible::Text t) const override
    {
        const auto *label = static_cast<const NumberLabel *>(widget());
        switch (t) {
        case QAccessible::Name:
            return label->accessibleName().isEmpty() ? label->LeftText() : label->accessibleName();
        case QAccessible::Value:
            return (label->NumberText() + QLatin1Char(' ') + label->RightText()).trimmed();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

class AnalogSliderAccessible : public QAccessibleWidget
{
public:
    explicit AnalogSliderAccessible(AnalogSlider *slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    { }
    QString text(QAccessible::Text t) const override
    {
        const auto *slider = static_cast<const AnalogSlider *>(widget());
        switch (t) {
        case QAccessible::Name:
            return slider->accessibleName().isEmpty() ? slider->Name() : slider->accessibleName();
        case QAccessible::Value:
            return slider->ValueText();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface *Factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("NumberLabel"))
        if (auto *label = qobject_cast<NumberLabel *>(object))
            return new NumberLabelAccessible(label);
    if (className == QLatin1String("AnalogSlider"))
        if (auto *slider = qobject_cast<AnalogSlider *>(object))
            return new AnalogSliderAccessible(slider);
    return nullptr;
}

} // namespace

void InstallWidgetAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    Q_UNUSED(installed);
}
