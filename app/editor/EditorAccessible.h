// What the editor's windows tell screen readers, through Qt's accessibility
// framework (AT-SPI on Linux, UI Automation on Windows): the grid is a table of
// 6 rows and 7 columns whose cells are named by their place and say what they
// hold; the access dialog and About are dialogs. The level indicator, the
// buttons "<" and ">" and the word box get their names here and in the forms.
//
// Qt itself asks for an accessible object of each widget as it is shown, with
// or without a screen reader; the objects given here hold nothing but the
// widget and work everything out when a client asks. The notices below send
// nothing, and cost one check, while no client listens.
#pragma once

class CellGrid;
class MyImage;
class QString;
class QWidget;

// The name of what a cell holds, by the picture of its code: "пол", "большой
// ящик", "четыре маленьких ящика", "красное кольцо", "человек", or "код N"
// for a code without a picture.
QString tileName(int code);

// The name of the level on screen: "Уровень N из M".
QString levelName(int level, int levelCount);

// A cell shows another picture.
void cellChanged(MyImage *cell);

// The grid's cursor is on another cell, or the grid has just got the focus.
void cursorMoved(CellGrid *grid);

// The grid shows a level (another one, or the same after a change): the level
// indicator and the grid are named after it, and clients learn that the
// cells may all have changed.
void levelShown(QWidget *indicator, CellGrid *grid, int level, int levelCount);
