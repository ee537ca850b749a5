#pragma once

#include <cstdint>

#include <QPointer>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ov {

// One rendered element of a form, addressed by its id. The wrappers only
// point at their widgets: a widget that is gone makes every operation a
// no-op.
class interactive_element {
 public:
  virtual ~interactive_element() = default;
  virtual void set_enabled(bool enabled) = 0;
  virtual void set_value(const QString& text) = 0;
};

// An element that has a value, an error text and a validation rule.
class input_field : public interactive_element {
 public:
  input_field(std::int32_t id, QString required_message) : id_(id), required_message_(std::move(required_message)) {}
  virtual QString get_value() = 0;
  virtual void set_error(const QString& text) = 0;
  virtual bool validate() = 0;
  virtual void set_options(const QString& options) = 0;
  // The widget a person types into or clicks, and the line that shows its
  // error (none for a check box); either may be gone.
  virtual QWidget* input_widget() const = 0;
  virtual QWidget* error_widget() const = 0;

  std::int32_t id() const { return id_; }

 protected:
  // Fails with the required message on the error label when the value is
  // empty and the input is required.
  bool validate_required(QLabel* error);

  std::int32_t id_;
  QString required_message_;
};

// The options of a choice list: the text split at each "|", empty pieces
// kept; an empty text has none.
QStringList split_options(const QString& text);

// A one-line (QLineEdit) or multi-line plain-text (QPlainTextEdit) input.
template <class Edit>
class edit_field final : public input_field {
 public:
  edit_field(std::int32_t id, QString required_message, Edit* widget, QLabel* error);
  void set_enabled(bool enabled) override;
  void set_value(const QString& text) override;
  QString get_value() override;
  void set_error(const QString& text) override;
  bool validate() override;
  void set_options(const QString&) override {}
  QWidget* input_widget() const override;
  QWidget* error_widget() const override;

 private:
  QPointer<Edit> widget_;
  QPointer<QLabel> error_;
};

using text_field = edit_field<QLineEdit>;
using multiline_text_field = edit_field<QPlainTextEdit>;
extern template class edit_field<QLineEdit>;
extern template class edit_field<QPlainTextEdit>;

// The value is the chosen index in decimal, except the empty text for the
// first option, which so counts as no choice.
class combo_field final : public input_field {
 public:
  combo_field(std::int32_t id, QString required_message, QComboBox* widget, QLabel* error);
  void set_enabled(bool enabled) override;
  // The empty text chooses the first option, a decimal index that option;
  // any other text changes nothing.
  void set_value(const QString& text) override;
  QString get_value() override;
  void set_error(const QString& text) override;
  bool validate() override;
  void set_options(const QString& options) override;
  QWidget* input_widget() const override;
  QWidget* error_widget() const override;

 private:
  QPointer<QComboBox> widget_;
  QPointer<QLabel> error_;
};

// A check box: "true" or "false", never an error, always valid.
class bool_field final : public input_field {
 public:
  bool_field(std::int32_t id, QCheckBox* widget);
  void set_enabled(bool enabled) override;
  void set_value(const QString& text) override;
  QString get_value() override;
  void set_error(const QString&) override {}
  bool validate() override { return true; }
  void set_options(const QString&) override {}
  QWidget* input_widget() const override;
  QWidget* error_widget() const override { return nullptr; }

 private:
  QPointer<QCheckBox> widget_;
};

class button final : public interactive_element {
 public:
  explicit button(QPushButton* widget);
  void set_enabled(bool enabled) override;
  void set_value(const QString& text) override;

 private:
  QPointer<QPushButton> widget_;
};

class text_view;

// A read-only text of any length in a view that scrolls; a new text
// replaces it.
class text_view_field final : public interactive_element {
 public:
  explicit text_view_field(text_view* widget);
  void set_enabled(bool) override {}
  void set_value(const QString& text) override;

 private:
  QPointer<text_view> widget_;
};

// A text; a new text resizes it to fit.
class label final : public interactive_element {
 public:
  explicit label(QLabel* widget);
  void set_enabled(bool) override {}
  void set_value(const QString& text) override;

 private:
  QPointer<QLabel> widget_;
};

}  // namespace ov
