/*
 * Finds where a widget sits in a form, so that tests can compare positions. grid_holding leads
 * from the widget to its grid, and place_on_grid then looks for the grid item that holds it; a
 * null from the first gives an empty place in the second. widgets_of instead flattens a layout
 * into a list.
 */
#include "desktop/support/form_layout.h"

#include <QGridLayout>
#include <QLayout>
#include <QWidget>

namespace ov::test {

std::ostream& operator<<(std::ostream& out, const grid_place& place) {
  return out << "(row " << place.row << ", column " << place.column << ", " << place.rows << "x" << place.columns
             << ")";
}

QGridLayout* grid_holding(QWidget* widget) {
  // Starts at the parent, so a grid that lays out the widget's own children is not taken.
  for (QWidget* at = widget ? widget->parentWidget() : nullptr; at; at = at->parentWidget()) {
    if (auto* grid = qobject_cast<QGridLayout*>(at->layout())) return grid;
  }
  return nullptr;
}

namespace {

bool layout_holds(QLayout* layout, QWidget* widget) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == widget) return true;
    if (item->layout() && layout_holds(item->layout(), widget)) return true;
  }
  return false;
}

bool item_holds(QLayoutItem* item, QWidget* widget) {
  // A widget inside a container counts as held by the container's cell, at any depth within the
  // same window.
  if (QWidget* own = item->widget()) return own == widget || own->isAncestorOf(widget);
  if (QLayout* nested = item->layout()) return layout_holds(nested, widget);
  // A spacer has neither widget nor layout and holds nothing.
  return false;
}

}  // namespace

std::optional<grid_place> place_on_grid(QGridLayout* grid, QWidget* widget) {
  if (!grid || !widget) return std::nullopt;
  for (int i = 0; i < grid->count(); ++i) {
    if (!item_holds(grid->itemAt(i), widget)) continue;
    grid_place place;
    grid->getItemPosition(i, &place.row, &place.column, &place.rows, &place.columns);
    return place;
  }
  return std::nullopt;
}

std::vector<QWidget*> widgets_of(QLayout* layout) {
  std::vector<QWidget*> found;
  if (!layout) return found;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget()) found.push_back(item->widget());
    if (item->layout()) {
      // Nested widgets are inserted where their layout stands, which keeps the order of the form.
      auto nested = widgets_of(item->layout());
      found.insert(found.end(), nested.begin(), nested.end());
    }
  }
  return found;
}

}  // namespace ov::test
