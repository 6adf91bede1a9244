// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetAccessibility.h"

#include "AnalogSlider.h"
#include "CurrentGrid.h"
#include "NumberLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// A readout: named after its left text, its text and value what it shows. AT-SPI carries a
// label's content only through the text interface, so that is where screen readers read it.
class NumberLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit NumberLabelAccessible(NumberLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    { }

    // Qt gets the result as a bare void pointer, so the cast to the exact base has to come first:
    // with two bases, the text interface does not start at the same address as the widget
    // interface. Without this override, Qt would not find the text functions below.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget wins over the left text. Roles other than name and value, such
        // as a description, stay with QAccessibleWidget.
        switch (t) {
        case QAccessible::Name:
            return label()->accessibleName().isEmpty() ? label()->LeftText()
                                                       : label()->accessibleName();
        case QAccessible::Value:
            return label()->AccessibleText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // A label that switches something is pressed like a button.
    QStringList actionNames() const override
    {
        // The press action goes in front of the inherited ones, and only while the label is
        // clickable; the list is built anew on each call, so it follows a change of that state.
        QStringList names = QAccessibleWidget::actionNames();
        if (label()->Clickable())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            label()->Click();
        else
            QAccessibleWidget::doAction(actionName);
    }

    // QAccessibleTextInterface: the shown text, read-only, without a caret or a selection.
    QString text(int startOffset, int endOffset) const override
    {
        // The end offset is exclusive: for a shown text of "12.5 mA", offsets 0 to 4 give "12.5".
        return Shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(Shown().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    QRect characterRect(int offset) const override
    {
        // The number's area for the number's characters, the rest of the label for the unit.
        const NumberLabel *l = label();
        // Offsets count from the start of the shown text, so this split relies on the number
        // standing first in it. With a number of 4 characters, offsets 0 to 3 get the number's
        // area and offset 4 onwards the rest.
        const int numberLength = int(l->NumberText().size());
        const QRect area = l->NumberArea();
        // QRect::right() is the last pixel inside, hence the + 1 and the plain difference as
        // width: an area ending at 59 in contents ending at 99 leaves a rectangle from 60, 40
        // wide, which ends at 99.
        const QRect r = offset < numberLength
            ? area
            : QRect(area.right() + 1, area.top(), l->contentsRect().right() - area.right(),
                    area.height());
        // Assistive technology works in screen coordinates, while the areas above are the label's
        // own.
        return QRect(l->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    // The unchecked cast holds because Factory makes this interface only for an object that
    // qobject_cast has confirmed as a NumberLabel. AnalogSliderAccessible relies on the same rule.
    const NumberLabel *label() const { return static_cast<const NumberLabel *>(widget()); }
    NumberLabel *label() { return static_cast<NumberLabel *>(widget()); }
    QString Shown() const { return label()->AccessibleText(); }
};

// The current slider as a slider: its value, range and step, settable by assistive technology.
class AnalogSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit AnalogSliderAccessible(AnalogSlider *slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    { }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // Assistive technology reaches the value, range and step functions below only through this
        // answer; the cast picks the right base, as in NumberLabelAccessible.
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return slider()->accessibleName().isEmpty() ? slider()->Name()
                                                        : slider()->accessibleName();
        case QAccessible::Value:
            return slider()->ValueText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QVariant currentValue() const override { return double(slider()->Value()); }
    void setCurrentValue(const QVariant &value) override
    {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok)
            slider()->SetValue(float(v));
    }
    QVariant maximumValue() const override { return double(slider()->ValueTo()); }
    QVariant minimumValue() const override { return double(slider()->ValueFrom()); }
    QVariant minimumStepSize() const override
    {
        // One grid step is reported as the smallest change: a range of 0 to 10 with 100 steps
        // gives 0.1. The cast makes the subtraction run in double.
        return (double(slider()->ValueTo()) - slider()->ValueFrom()) / slider()->GridSteps();
    }

private:
    const AnalogSlider *slider() const { return static_cast<const AnalogSlider *>(widget()); }
    AnalogSlider *slider() { return static_cast<AnalogSlider *>(widget()); }
};

// Qt calls this with the object's own class name first and then with those of its base classes, so
// a subclass of NumberLabel or AnalogSlider is still matched by name. Qt takes ownership of the
// interface returned.
QAccessibleInterface *Factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("NumberLabel"))
        if (auto *label = qobject_cast<NumberLabel *>(object))
            return new NumberLabelAccessible(label);
    if (className == QLatin1String("AnalogSlider"))
        if (auto *slider = qobject_cast<AnalogSlider *>(object))
            return new AnalogSliderAccessible(slider);
    // This test ignores the class name, so a marked window is answered at the first call, before
    // Qt reaches its base classes. A widget without the property reads as false.
    if (object && object->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(object);
        if (widget->isWindow() && widget->property(WindowRoleProperty).toBool())
            return new QAccessibleWidget(widget, QAccessible::Window);
    }
    // Null means not handled here, and Qt goes on to its other factories.
    return nullptr;
}

} // namespace

void InstallWidgetAccessibility()
{
    // The static's initialiser runs at the first call only, so any number of widget constructors
    // may call this function. The variable exists just to carry that initialiser.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    Q_UNUSED(installed);
}
