// The eyes of the real-screen tests: a Qt plugin the program loads when the test asks for it
// (QT_QPA_GENERIC_PLUGINS), which answers "state" on a pipe with the program's visible windows and
// controls as JSON. It only looks: every key and click of a test goes through the X server.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGenericPlugin>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeWidget>
#include <QWidget>

#include <cerrno>
#include <cmath>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

namespace {

QJsonObject Rect(const QRect& r) { return {{"x", r.x()}, {"y", r.y()}, {"w", r.width()}, {"h", r.height()}}; }

QRect GlobalRect(const QWidget* w, const QRect& local) { return QRect(w->mapToGlobal(local.topLeft()), local.size()); }

// What a control shows: its caption, its text, its choice.
QString TextOf(const QWidget* w) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<const QLabel*>(w)) {
    if (l->textFormat() == Qt::PlainText) return l->text();
    QTextDocument doc;
    doc.setHtml(l->text());
    return doc.toPlainText();
  }
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return e->toPlainText();
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return s->text();
  return QString();
}

// The width a text takes laid out on one line, as a view draws a cell's text: a pixel or so beyond the
// font's advance.
int LaidOutWidth(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(1e6);
  layout.endLayout();
  return line.isValid() ? int(std::ceil(line.naturalTextWidth())) : 0;
}

// The cells of a list, table or tree that are in view, with where they are on the screen.
QJsonArray Cells(const QAbstractItemView* view) {
  QJsonArray cells;
  const QAbstractItemModel* model = view->model();
  if (!model) return cells;
  const QRect port = view->viewport()->rect();
  auto add = [&](const QModelIndex& index, int depth) {
    QRect r = view->visualRect(index).intersected(port);
    if (r.isEmpty()) return;
    QJsonObject cell{{"row", index.row()},
                     {"col", index.column()},
                     {"depth", depth},
                     {"text", index.data(Qt::DisplayRole).toString()},
                     // the room the text takes on one line as the view lays it out, beside the cell's to
                     // tell a cut text
                     {"textWidth", LaidOutWidth(index.data(Qt::DisplayRole).toString(), view->font())},
                     // the room the style keeps on each side of the text, inside the cell
                     {"textMargin", view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1},
                     {"rect", Rect(GlobalRect(view->viewport(), r))}};
    if (view->selectionModel() && view->selectionModel()->isSelected(index)) cell["selected"] = true;
    if (view->currentIndex() == index) cell["current"] = true;
    QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid()) {
      cell["check"] = check.toInt();
      // Where the style draws the box: a click elsewhere in the cell does not tick it.
      QStyleOptionViewItem option;
      option.initFrom(view);
      option.rect = view->visualRect(index);
      option.features |= QStyleOptionViewItem::HasCheckIndicator;
      option.text = index.data(Qt::DisplayRole).toString();
      option.features |= option.text.isEmpty() ? QStyleOptionViewItem::None : QStyleOptionViewItem::HasDisplay;
      QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
      cell["checkRect"] = Rect(GlobalRect(view->viewport(), box));
    }
    cells.append(cell);
  };
  std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
    for (int row = 0; row < model->rowCount(parent); ++row)
      for (int col = 0; col < model->columnCount(parent); ++col) {
        QModelIndex index = model->index(row, col, parent);
        add(index, depth);
        if (col == 0 && model->hasChildren(index)) walk(index, depth + 1);
      }
  };
  walk(view->rootIndex(), 0);
  return cells;
}

QJsonObject Describe(QWidget* w) {
  QJsonObject o{{"name", w->objectName()},
                {"class", QString::fromLatin1(w->metaObject()->className())},
                {"text", TextOf(w)},
                {"parent", w->parentWidget() ? w->parentWidget()->objectName() : QString()},
                {"enabled", w->isEnabled()},
                {"focus", w->hasFocus()},
                {"rect", Rect(GlobalRect(w, w->rect()))}};
  if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) o["checked"] = b->isChecked();
  if (auto* bar = qobject_cast<QProgressBar*>(w)) {
    o["value"] = bar->value();
    o["maximum"] = bar->maximum();
  }
  // A link in a label sits where its text is, not in the middle of a wide label.
  if (auto* l = qobject_cast<QLabel*>(w)) {
    int width = std::min(QFontMetrics(l->font()).horizontalAdvance(TextOf(l)), l->width());
    o["textRect"] = Rect(GlobalRect(l, QRect(l->contentsRect().left() + l->margin(), 0, width, l->height())));
  }
  if (auto* view = qobject_cast<QAbstractItemView*>(w)) o["cells"] = Cells(view);
  if (auto* header = qobject_cast<QHeaderView*>(w)) {
    QJsonArray sections;
    for (int i = 0; i < header->count(); ++i) {
      if (header->isSectionHidden(i)) continue;
      QString text = header->model() ? header->model()->headerData(i, header->orientation()).toString() : QString();
      sections.append(QJsonObject{{"index", i}, {"text", text}});
    }
    o["sections"] = sections;
  }
  if (auto* tabs = qobject_cast<QTabBar*>(w)) {
    QJsonArray names;
    for (int i = 0; i < tabs->count(); ++i) names.append(tabs->tabText(i));
    o["tabs"] = names;
  }
  auto items = [](QWidget* bar, const QList<QAction*>& actions, auto geometry) {
    QJsonArray list;
    for (QAction* a : actions) {
      if (a->isSeparator() || !a->isVisible()) continue;
      list.append(QJsonObject{{"text", QString(a->text()).remove('&')},
                              {"enabled", a->isEnabled()},
                              {"rect", Rect(GlobalRect(bar, geometry(a)))}});
    }
    return list;
  };
  if (auto* menu = qobject_cast<QMenu*>(w))
    o["items"] = items(menu, menu->actions(), [menu](QAction* a) { return menu->actionGeometry(a); });
  if (auto* bar = qobject_cast<QMenuBar*>(w))
    o["items"] = items(bar, bar->actions(), [bar](QAction* a) { return bar->actionGeometry(a); });
  return o;
}

QJsonObject Window(QWidget* window) {
  QJsonObject o = Describe(window);
  o["title"] = window->windowTitle();
  // The window with the frame a window manager put round it, and the room its screen offers.
  o["frame"] = Rect(window->frameGeometry());
  if (QScreen* screen = window->screen()) o["screen"] = Rect(screen->availableGeometry());
  o["active"] = window->isActiveWindow();
  o["modal"] = window->isModal();
  // The X window, to find it in the stacking order the X server or the window manager keeps.
  o["xid"] = QString::number(window->winId());
  QJsonArray controls;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->window() != window) continue;
    controls.append(Describe(w));
  }
  o["controls"] = controls;
  return o;
}

QJsonValue NameOf(QWidget* w) {
  if (!w) return QJsonValue();
  return QJsonObject{{"name", w->objectName()},
                     {"class", QString::fromLatin1(w->metaObject()->className())},
                     {"window", w->window()->objectName()}};
}

QByteArray State() {
  QJsonArray windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) windows.append(Window(w));
  QJsonObject state{{"windows", windows},
                    {"focus", NameOf(QApplication::focusWidget())},
                    {"active", NameOf(QApplication::activeWindow())},
                    {"modal", NameOf(QApplication::activeModalWidget())},
                    {"popup", NameOf(QApplication::activePopupWidget())}};
  return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

// Requests come one a line on one pipe, answers one a line on the other.
class TScreenProbe : public QObject {
public:
  TScreenProbe(int in, int out) : In(in), Out(out), Notifier(in, QSocketNotifier::Read, this) {
    // The program starts other programs; they must not hold the test's pipes open.
    fcntl(In, F_SETFD, FD_CLOEXEC);
    fcntl(Out, F_SETFD, FD_CLOEXEC);
    connect(&Notifier, &QSocketNotifier::activated, this, [this] { Read(); });
  }

private:
  void Read() {
    char buffer[256];
    ssize_t n = read(In, buffer, sizeof buffer);
    if (n <= 0) {
      Notifier.setEnabled(false);  // the test has gone
      return;
    }
    Pending.append(buffer, n);
    for (qsizetype end = Pending.indexOf('\n'); end >= 0; end = Pending.indexOf('\n')) {
      QByteArray request = Pending.left(end).trimmed();
      Pending.remove(0, end + 1);
      QByteArray answer = request == "state" ? State() : QByteArray("{\"error\":\"unknown request\"}");
      answer.append('\n');
      Write(answer);
    }
  }
  void Write(const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
      ssize_t n = write(Out, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += n;
    }
  }
  int In, Out;
  QSocketNotifier Notifier;
  QByteArray Pending;
};

}  // namespace

class TScreenProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ScreenProbe.json")
public:
  // LDS_SCREEN_PROBE_FDS names the two pipe ends the test handed down: "<read fd>,<write fd>".
  QObject* create(const QString& key, const QString&) override {
    if (key.toLower() != "ldsscreenprobe") return nullptr;
    const QList<QByteArray> fds = qgetenv("LDS_SCREEN_PROBE_FDS").split(',');
    if (fds.size() != 2) return nullptr;
    return new TScreenProbe(fds[0].toInt(), fds[1].toInt());
  }
};

#include "ScreenProbe.moc"
