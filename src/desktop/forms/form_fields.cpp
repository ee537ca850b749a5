/*
 * Adapts Qt widgets to the form's elements, with every value passed as text. Each adapter checks
 * its widget pointer before use, so calls on a missing widget do nothing or return a default.
 * Inputs with an error label share validate_required, which reads the value through the virtual
 * get_value and so follows each input's own idea of empty. The overloads of text_in and put_text
 * let one template serve both single-line and multi-line edits.
 */
#include "desktop/forms/form_fields.h"

#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "desktop/forms/breakable_text.h"
#include "desktop/forms/text_view.h"

namespace ov {

namespace {

void show_error(QLabel* error, const QString& text) {
  if (error) error->setText(text);
}

template <class Widget>
void enable(Widget* widget, bool enabled) {
  if (widget) widget->setEnabled(enabled);
}

QString text_in(const QLineEdit& edit) { return edit.text(); }
QString text_in(const QPlainTextEdit& edit) { return edit.toPlainText(); }
void put_text(QLineEdit& edit, const QString& text) { edit.setText(text); }
void put_text(QPlainTextEdit& edit, const QString& text) { edit.setPlainText(text); }

}  // namespace

template <class Edit>
edit_field<Edit>::edit_field(std::int32_t id, QString required_message, Edit* widget, QLabel* error)
    : input_field(id, std::move(required_message)), widget_(widget), error_(error) {}

template <class Edit>
void edit_field<Edit>::set_enabled(bool enabled) {
  enable(widget_.data(), enabled);
}

template <class Edit>
void edit_field<Edit>::set_value(const QString& text) {
  if (widget_) put_text(*widget_, text);
}

template <class Edit>
QString edit_field<Edit>::get_value() {
  return widget_ ? text_in(*widget_) : QString();
}

template <class Edit>
void edit_field<Edit>::set_error(const QString& text) {
  show_error(error_, text);
}

template <class Edit>
bool edit_field<Edit>::validate() {
  return validate_required(error_);
}

template <class Edit>
QWidget* edit_field<Edit>::input_widget() const {
  return widget_.data();
}

template <class Edit>
QWidget* edit_field<Edit>::error_widget() const {
  return error_.data();
}

// The template's bodies are in this file, so the edit types other files use must be instantiated
// here; a further type needs its own line.
template class edit_field<QLineEdit>;
template class edit_field<QPlainTextEdit>;

bool input_field::validate_required(QLabel* error) {
  // An input without a required message is optional. Only the empty string counts as missing: a
  // single space passes.
  if (required_message_.isEmpty() || !get_value().isEmpty()) return true;
  show_error(error, required_message_);
  return false;
}

QStringList split_options(const QString& text) {
  if (text.isEmpty()) return {};
  // Empty parts are kept because a combo's value is the position of its entry: "|a|b" gives "",
  // "a" and "b", so "a" stays number 1.
  return text.split(QLatin1Char('|'), Qt::KeepEmptyParts);
}

combo_field::combo_field(std::int32_t id, QString required_message, QComboBox* widget, QLabel* error)
    : input_field(id, std::move(required_message)), widget_(widget), error_(error) {}

void combo_field::set_enabled(bool enabled) { enable(widget_.data(), enabled); }

void combo_field::set_value(const QString& text) {
  if (!widget_) return;
  // The counterpart of get_value, which reports the first entry as empty text.
  if (text.isEmpty()) {
    widget_->setCurrentIndex(0);
    return;
  }
  bool ok = false;
  const int index = text.toInt(&ok, 10);
  // With three entries "2" selects the last one, while "3", "-1" and "x" leave the selection as it
  // was.
  if (ok && index >= 0 && index < widget_->count()) widget_->setCurrentIndex(index);
}

QString combo_field::get_value() {
  if (!widget_) return QString();
  const int index = widget_->currentIndex();
  // The first entry stands for no choice, so a required combo left on it fails validation.
  return index == 0 ? QString() : QString::number(index);
}

void combo_field::set_error(const QString& text) { show_error(error_, text); }

bool combo_field::validate() {
  // With no entries there is nothing the user could choose, so a required combo does not block the
  // form.
  if (!widget_ || widget_->count() == 0) return true;
  return validate_required(error_);
}

void combo_field::set_options(const QString& options) {
  if (!widget_) return;
  // Clearing drops the selection as well, so a value has to be set after the options, not before
  // them.
  widget_->clear();
  widget_->addItems(split_options(options));
  // The hint depends on the entries, so it is taken once they are in.
  widget_->setFixedSize(widget_->sizeHint());
}

QWidget* combo_field::input_widget() const { return widget_.data(); }
QWidget* combo_field::error_widget() const { return error_.data(); }

bool_field::bool_field(std::int32_t id, QCheckBox* widget) : input_field(id, QString()), widget_(widget) {}

void bool_field::set_enabled(bool enabled) { enable(widget_.data(), enabled); }

void bool_field::set_value(const QString& text) {
  // Only the exact text "true" checks the box; "True", "1" and empty text uncheck it.
  if (widget_) widget_->setChecked(text == QLatin1String("true"));
}

QString bool_field::get_value() {
  // A box is never empty text: unchecked, or without a widget, it reads "false".
  return widget_ && widget_->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
}

QWidget* bool_field::input_widget() const { return widget_.data(); }

button::button(QPushButton* widget) : widget_(widget) {}

void button::set_enabled(bool enabled) { enable(widget_.data(), enabled); }

void button::set_value(const QString& text) {
  if (widget_) widget_->setText(text);
}

text_view_field::text_view_field(text_view* widget) : widget_(widget) {}

void text_view_field::set_value(const QString& text) {
  if (widget_) widget_->show_text(text);
}

label::label(QLabel* widget) : widget_(widget) {}

void label::set_value(const QString& text) {
  if (!widget_) return;
  // A long line without a space (a URL in the log) wraps within the label
  // instead of making it, and the window around it, as wide as the line.
  widget_->setText(breakable_text(text));
  // Computed from the text just set, so this has to follow setText; the size fixed for an earlier
  // text would otherwise remain.
  widget_->setFixedSize(widget_->sizeHint());
  // Narrower now than its cell, it keeps its side of it: a centred text
  // stays in the middle of the form.
  if (QWidget* parent = widget_->parentWidget(); parent && parent->layout()) {
    parent->layout()->setAlignment(widget_, widget_->alignment() & Qt::AlignHorizontal_Mask);
  }
}

}  // namespace ov
