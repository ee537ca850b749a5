#pragma once

#include <optional>
#include <ostream>
#include <vector>

class QGridLayout;
class QLayout;
class QWidget;

namespace ov::test {

// Where a grid item sits: its first row and column and what it spans.
struct grid_place {
  int row = 0;
  int column = 0;
  int rows = 0;
  int columns = 0;
  bool operator==(const grid_place& other) const {
    return row == other.row && column == other.column && rows == other.rows && columns == other.columns;
  }
};
std::ostream& operator<<(std::ostream& out, const grid_place& place);

// The grid of the form that holds a widget: the nearest ancestor laid out by a grid.
QGridLayout* grid_holding(QWidget* widget);

// The place of the grid item that is the widget or holds it (an input row,
// a shared cell's container).
std::optional<grid_place> place_on_grid(QGridLayout* grid, QWidget* widget);

// The widgets of a layout in its order, the widgets of nested layouts included.
std::vector<QWidget*> widgets_of(QLayout* layout);

}  // namespace ov::test
