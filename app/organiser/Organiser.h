// "Уровни": the organiser of a document's levels, a window of its own beside
// the editor. Every level is a picture in a list; the user goes to one
// (a click, Enter), selects one, a range (Shift) or several (Ctrl), and
// moves (drag and drop, Ctrl+Up, Ctrl+Down), copies, cuts, pastes,
// duplicates, inserts and deletes them. Each command that changes the map is
// one step of the document's history, which both windows undo; each is said
// to a screen reader, and a refused one is explained in a box.
#pragma once

#include <QListView>
#include <QMainWindow>

#include <cstdint>
#include <vector>

class LevelListModel;
class QDockWidget;
class QListWidget;
class MapDocument;

// The list of levels, whose drops move the levels dragged from it, or put
// in the levels another program offers.
class LevelListView : public QListView {
    Q_OBJECT
public:
    explicit LevelListView(QWidget *parent = nullptr);

    // Where a drop at `pos` puts levels: after this level (0: at the start).
    int dropAfter(const QPoint &pos) const;

signals:
    // Levels dragged within the list were dropped after level `after`.
    void movedTo(int after);
    // Levels of another program (or window) were dropped after `after`.
    void droppedAfter(const QMimeData *data, int after);

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

class Organiser : public QMainWindow {
    Q_OBJECT
public:
    explicit Organiser(MapDocument *document, QWidget *parent = nullptr);

    MapDocument *document() const { return document_; }
    LevelListView *list() const { return list_; }
    LevelListModel *model() const { return model_; }

    // The selected levels, by number, in their order.
    std::vector<int> selectedLevels() const;
    // Selects levels first .. last, the first of them current.
    void selectLevels(int first, int last);

    // The commands, as the menu runs them (for the tests, too).
    void goToLevel(int level);
    void moveSelected(int after);
    void moveUp();
    void moveDown();
    void duplicateSelected();
    void insertEmpty();
    void deleteSelected();
    void copySelected();
    void cutSelected();
    void paste();
    void pasteFromFile();
    void undo();
    void redo();
    void mirrorLeftRight();
    void mirrorTopBottom();
    void turnHalf();
    // "Проверка": the findings of core's checks in a list below the levels,
    // kept up to date while it is shown; activating one goes to its level.
    void showChecks();
    QListWidget *checks() const { return checks_; }

    // The levels `data` holds, put in after level `after`; a box says why
    // when it holds none, or when they would not fit.
    bool insertFrom(const QMimeData *data, int after, const QString &done);

    // How levels are named in what is said: "уровень 5", "уровни 2–3, 7".
    static QString levelsPhrase(const std::vector<int> &levels, bool capital);

private:
    // Delete, or cut (the levels to the clipboard first): refused for every level.
    void takeOut(bool cut);
    void buildMenu();
    // A box that says why a command was refused.
    void refuse(const QString &why);
    // Levels of `codes` put in at `at` as the step `stepText`, selected, and
    // said with `done` ("Вставлены"); refused past 99 levels.
    bool putIn(int at, const std::vector<std::int32_t> &codes, const QString &stepText, const QString &done);
    void historyStep(bool redo);
    void changeSelected(void (*change)(std::int32_t *), const QString &stepText, const QString &done);
    void refreshChecks();

    MapDocument *document_;
    LevelListModel *model_;
    LevelListView *list_;
    QDockWidget *checksDock_;
    QListWidget *checks_;
};
