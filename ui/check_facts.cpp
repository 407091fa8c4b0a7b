/*
 * Turns stored checks into the texts of table tips and of a details dialog. Small helpers map each
 * coded value to a text, falling back to unknownText for codes this build cannot decode.
 * fetchLines and auditLines build the lines that both checkTip and openCheckDetails show.
 * openCheckDetails builds the dialog from the update at once, then reads the partner's history on
 * the global thread pool. It hands that history back through a queued call to the GUI thread,
 * where fillHistory fills the chart and the HistoryModel list.
 */
#include "ui/check_facts.h"

#include "checks/check_kinds.h"
#include "text/codec.h"
#include "ui/control_names.h"
#include "ui/texts.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cstdint>

namespace lm::ui {
namespace {

// The explicit length lets a string_view that is not null-terminated be read without running past
// its end.
QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString toQString(const char* text) {
    return QString::fromUtf8(text);
}

// A code this program does not know, kept as a newer one wrote it.
QString unknownText(const std::string& code) {
    // arg puts the stored code unchanged into the text's placeholder.
    return toQString(texts::UnknownCode).arg(utf8(code));
}

QString checkName(const text::Coded<checks::CheckKind>& kind) {
    if (!kind.known()) return unknownText(kind.code());
    return toQString(checks::checkKindInfo(*kind.known()).windowName);
}

QString noAnswerText(const text::Coded<net::NoAnswerReason>& reason) {
    if (!reason.known()) return unknownText(reason.code());
    // None, Other, CheckFailed and any value outside the listed cases all reach the generic
    // NoAnswerOther text after the switch.
    switch (*reason.known()) {
    case net::NoAnswerReason::NotRequested:
        return toQString(texts::NoAnswerNotRequested);
    case net::NoAnswerReason::NameNotResolved:
        return toQString(texts::NoAnswerNameNotResolved);
    case net::NoAnswerReason::Refused:
        return toQString(texts::NoAnswerRefused);
    case net::NoAnswerReason::TimeOut:
        return toQString(texts::NoAnswerTimeout);
    case net::NoAnswerReason::Tls:
        return toQString(texts::NoAnswerTls);
    case net::NoAnswerReason::None:
    case net::NoAnswerReason::Other:
    case net::NoAnswerReason::CheckFailed:
        break;
    }
    return toQString(texts::NoAnswerOther);
}

QString fetchEndText(const text::Coded<net::FetchEnd>& end) {
    if (!end.known()) return unknownText(end.code());
    // Error and any unlisted value share FetchError after the switch.
    switch (*end.known()) {
    case net::FetchEnd::Complete:
        return toQString(texts::FetchComplete);
    case net::FetchEnd::Cap:
        return toQString(texts::FetchCap);
    case net::FetchEnd::Stall:
        return toQString(texts::FetchStall);
    case net::FetchEnd::TimeOut:
        return toQString(texts::FetchTimeout);
    case net::FetchEnd::NotRequested:
        return toQString(texts::FetchNotRequested);
    case net::FetchEnd::Error:
        break;
    }
    return toQString(texts::FetchError);
}

// The requested URL is always the first line. An unanswered check adds only why it got no answer.
// An answered one adds the final URL when it differs, the status with its content type, and the
// size, time and fetch ending. Example: same URL, no content type gives three lines.
QStringList fetchLines(const history::StoredCheck& check) {
    QStringList lines;
    lines << toQString(texts::RequestedUrl) + utf8(check.requestedUrl);
    if (!check.answered) {
        lines << toQString(texts::PageNotFetched) + noAnswerText(check.noAnswer);
        return lines;
    }
    if (!check.finalUrl.empty() && check.finalUrl != check.requestedUrl)
        lines << toQString(texts::FinalUrl) + utf8(check.finalUrl);
    QString status = toQString(texts::HttpStatus).arg(check.httpStatus);
    if (!check.contentType.empty())
        status += toQString(texts::InParentheses).arg(utf8(check.contentType));
    lines << status;
    lines << toQString(texts::FetchSizeAndTime)
                 .arg(check.bytesReceived)
                 .arg(check.durationMs)
                 .arg(fetchEndText(check.fetchEnd));
    return lines;
}

QStringList auditLines(const history::StoredAudit& audit) {
    QStringList lines;
    // The reason, when there is one, goes in parentheses on the verdict's own line.
    QString verdict = toQString(texts::AuditVerdictFact) + verdictText(audit.verdict);
    if (!audit.reason.empty()) verdict += toQString(texts::InParentheses).arg(utf8(audit.reason));
    lines << verdict;
    if (!audit.anchorText.empty())
        lines << toQString(texts::AnchorTextFact) + utf8(audit.anchorText);
    if (!audit.rel.empty()) lines << toQString(texts::RelFact) + utf8(audit.rel);
    if (audit.linksToUser > 0) {
        QString count = toQString(texts::LinksToUser).arg(audit.linksToUser);
        // The store keeps the first of them, not all.
        if (audit.linksToUser > static_cast<int>(page::MaxKeptLinks))
            count += toQString(texts::LinksListed).arg(page::MaxKeptLinks);
        lines << count;
    }
    // Outbound and followable counts are always listed, zero included; noindex and charset appear
    // only when set.
    lines << toQString(texts::OutboundLinks).arg(audit.outbound).arg(audit.followable);
    if (audit.noindex) lines << toQString(texts::PageNoindex);
    if (!audit.charset.empty()) lines << toQString(texts::CharsetFact) + utf8(audit.charset);
    return lines;
}

QString changeText(const history::Change& change) {
    // Every ChangeKind returns inside the switch; the empty text after it is reached only by a
    // value outside the enum.
    switch (change.kind) {
    case history::ChangeKind::LinkLost:
        return toQString(texts::ChangeLinkLost);
    case history::ChangeKind::LinkFound:
        return toQString(texts::ChangeLinkFound);
    case history::ChangeKind::AnchorChanged:
        return toQString(texts::ChangeAnchor).arg(utf8(change.after));
    case history::ChangeKind::NotFollowable:
        return toQString(texts::ChangeNotFollowable);
    case history::ChangeKind::Followable:
        return toQString(texts::ChangeFollowable);
    case history::ChangeKind::Noindex:
        return toQString(texts::ChangeNoindex);
    case history::ChangeKind::NotFetchedTwice:
        return toQString(texts::ChangeNotFetchedTwice);
    case history::ChangeKind::CountFell:
        return toQString(texts::ChangeCountFell).arg(utf8(change.before), utf8(change.after));
    }
    return {};
}

// Every check of a partner, newest first, with its verdict and what it
// changed: rows are made as they are shown, so ten years of daily checks
// open as fast as a few.
class HistoryModel : public QAbstractTableModel {
  public:
    // The points arrive moved from fillHistory; no row text is made until the view asks for it in
    // data().
    HistoryModel(std::vector<history::HistoryPoint> points, QObject* parent)
        : QAbstractTableModel(parent), points_(std::move(points)) {}

    // A flat table: a valid parent has no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(points_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 4;
    }
    // Only the four horizontal display headers come from HistoryHeaders; every other section,
    // orientation or role goes to the base class.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section > 3)
            return QAbstractTableModel::headerData(section, orientation, role);
        return toQString(texts::HistoryHeaders[static_cast<std::size_t>(section)]);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        // Rows run newest first over points kept oldest first: with 10 points, row 0 reads
        // points_[9] and row 9 reads points_[0].
        const std::size_t at = points_.size() - 1 - static_cast<std::size_t>(index.row());
        const history::HistoryPoint& point = points_[at];
        switch (index.column()) {
        case 0:
            return utf8(history::localIsoTime(point.check.checkedAtMs));
        case 1:
            return utf8(point.linkCell);
        case 2:
            return point.check.audit ? verdictText(*point.check.audit) : QString();
        // Each check is compared with the one before it in time, so the oldest point, at 0, has
        // nothing to compare and stays empty. The comparison is redone each time the cell is asked
        // for.
        default: {
            if (at == 0) return {};
            QStringList changes;
            for (const history::Change& change :
                 history::changesBetween(points_[at - 1].check, point.check))
                changes << changeText(change);
            return changes.join(QStringLiteral("；"));
        }
        }
    }

  private:
    std::vector<history::HistoryPoint> points_; // oldest first
};

// The partner's history: its counts and outbound links over time in a
// chart, and below it every check with its verdict and what it changed.
struct HistoryViews {
    QChartView* chart;
    QTableView* list;
};

// The axis runs from the first check's midnight over whole days, with at
// most seven ticks a whole number of days apart: each tick is a day of its
// own, whether the history spans one day or ten years.
void setDateRange(QDateTimeAxis& axis, std::int64_t firstMs, std::int64_t lastMs) {
    const QDate first = QDateTime::fromMSecsSinceEpoch(firstMs).date();
    const QDate last = QDateTime::fromMSecsSinceEpoch(lastMs).date();
    // Both end days count, and the max keeps one day when the last date is before the first.
    const qint64 days = std::max<qint64>(1, first.daysTo(last) + 1);
    constexpr qint64 MostIntervals = 6;
    // Example: 10 days gives step (10 + 5) / 6 = 2, intervals (10 + 1) / 2 = 5, six ticks and a
    // range of exactly 10 days. 3650 days gives step 609, six intervals, seven ticks and 3654
    // days.
    const qint64 step = (days + MostIntervals - 1) / MostIntervals;
    const qint64 intervals = (days + step - 1) / step;
    axis.setTickCount(static_cast<int>(intervals + 1));
    axis.setRange(first.startOfDay(), first.addDays(intervals * step).startOfDay());
}

// The chart and list are added empty, each with stretch 2, so the dialog is laid out before the
// history is read.
HistoryViews addHistoryViews(QWidget* window, QVBoxLayout* layout) {
    auto* chart = new QChartView(new QChart, window);
    chart->setObjectName(toQString(names::HistoryChart));
    chart->setRenderHint(QPainter::Antialiasing);
    chart->setMinimumHeight(230);
    chart->chart()->legend()->setAlignment(Qt::AlignBottom);
    layout->addWidget(chart, 2);

    auto* list = new QTableView(window);
    list->setObjectName(toQString(names::HistoryList));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Fixed row heights: the view never measures ten years of rows.
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(22);
    list->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(list, 2);
    return {chart, list};
}

void fillHistory(const HistoryViews& views, std::vector<history::HistoryPoint> points) {
    QChart* chart = views.chart->chart();
    // Five lines: the four check counts and the outbound links. A point adds to a line only where
    // it has that value. highest starts at 1, so the count axis never spans 0 to 0.
    QList<QPointF> lines[5];
    qreal highest = 1;
    // The chart is some 800 pixels wide: more points than that draw the
    // same lines slower, so a long history shows one check in every `step`.
    const std::size_t step = points.size() / 800 + 1;
    for (std::size_t k = 0; k < points.size(); ++k) {
        // The last point is always kept, so the lines end at the newest check. Example: 2000
        // points give step 3, keeping 0, 3, 6 … 1998, and then 1999.
        if (k % step != 0 && k + 1 != points.size()) continue;
        const history::HistoryPoint& point = points[k];
        const auto x = static_cast<qreal>(point.check.checkedAtMs);
        for (std::size_t i = 0; i < 4; ++i)
            if (const auto count = point.check.counts[i]) {
                lines[i].append({x, static_cast<qreal>(*count)});
                highest = std::max(highest, static_cast<qreal>(*count));
            }
        if (point.outbound) {
            lines[4].append({x, static_cast<qreal>(*point.outbound)});
            highest = std::max<qreal>(highest, *point.outbound);
        }
    }
    auto* time = new QDateTimeAxis;
    time->setFormat(QStringLiteral("yyyy-MM-dd"));
    auto* counts = new QValueAxis;
    counts->setLabelFormat(QStringLiteral("%.0f"));
    // The axes go onto the chart before the series, because attachAxis needs axes the chart
    // already holds.
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(counts, Qt::AlignLeft);
    for (int i = 0; i < 5; ++i) {
        auto* series = new QLineSeries;
        series->setName(toQString(texts::HistoryLines[static_cast<std::size_t>(i)]));
        series->replace(lines[i]); // one change for the whole line
        chart->addSeries(series);
        series->attachAxis(time);
        series->attachAxis(counts);
    }
    // With no points the axes keep their defaults. Otherwise the count axis runs from 0 to the
    // highest value, rounded by applyNiceNumbers.
    if (!points.empty()) {
        setDateRange(*time, points.front().check.checkedAtMs, points.back().check.checkedAtMs);
        counts->setRange(0, highest);
        counts->applyNiceNumbers();
    }
    // The model is parented to the list and is deleted with it; the column widths are set once the
    // model gives the list its columns.
    views.list->setModel(new HistoryModel(std::move(points), views.list));
    views.list->setColumnWidth(0, 190);
    views.list->setColumnWidth(1, 90);
    views.list->setColumnWidth(2, 170);
}

} // namespace

// NotFetched and any value outside the listed cases fall through to the NotFetched text.
QString verdictText(const history::StoredVerdict& verdict) {
    if (!verdict.known()) return unknownText(verdict.code());
    switch (*verdict.known()) {
    case page::AuditVerdict::Linked:
        return toQString(texts::VerdictLinked);
    case page::AuditVerdict::LinkedOtherText:
        return toQString(texts::VerdictLinkedOtherText);
    case page::AuditVerdict::LinkedNotFollowable:
        return toQString(texts::VerdictLinkedNotFollowable);
    case page::AuditVerdict::NotLinked:
        return toQString(texts::VerdictNotLinked);
    case page::AuditVerdict::Blocked:
        return toQString(texts::VerdictBlocked);
    case page::AuditVerdict::NotHtml:
        return toQString(texts::VerdictNotHtml);
    case page::AuditVerdict::NotFetched:
        break;
    }
    return toQString(texts::VerdictNotFetched);
}

// Gives an empty text for a column with no check kind, a check absent from the update, or one that
// did not run. Otherwise it gives the check's name and time and its fetch lines. It adds a notice
// when the pattern was found but no count was shown, and the audit lines for the backlink check.
QString checkTip(const history::StoredUpdate& update, int column) {
    const auto kind = checks::checkKindOfColumn(column);
    if (!kind) return {};
    const history::StoredCheck* check = update.check(*kind);
    if (check == nullptr || !check->ran) return {};
    QStringList lines;
    lines << checkName(*kind) + QStringLiteral(" · ") +
                 utf8(history::localIsoTime(update.checkedAtMs));
    lines << fetchLines(*check);
    if (check->patternFound && check->noCountOnEnginePage && check->answered)
        lines << toQString(texts::NoCountShown);
    if (*kind == checks::CheckKind::Backlink && update.audit) lines << auditLines(*update.audit);
    return lines.join(QLatin1Char('\n'));
}

namespace {

// The details' own size, which the window takes where the screen has room.
constexpr int DetailsWidth = 860, DetailsHeight = 820;

// Sizes the details window to its contents or to the screen's free area,
// whichever is less, and centres it over `parent` within that area. The
// frame is taken to be as thick as the parent's.
void placeDetails(QWidget& window, QWidget* parent) {
    // Without a parent the primary screen is used; without any screen the window only takes its
    // own size and is not moved.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        window.resize(DetailsWidth, DetailsHeight);
        return;
    }
    const QRect area = screen->availableGeometry();
    QMargins frame;
    if (parent != nullptr) {
        const QRect outside = parent->window()->frameGeometry();
        const QRect inside = parent->window()->geometry();
        // The frame is the difference between the parent window's outer and inner rectangles, and
        // zero without a parent.
        frame = QMargins(inside.left() - outside.left(), inside.top() - outside.top(),
                         outside.right() - inside.right(), outside.bottom() - inside.bottom());
    }
    const QSize room = area.size().shrunkBy(frame);
    // Example: a free area of 1366 by 728 with a frame of 8, 31, 8 and 8 leaves room of 1350 by
    // 689. The window is then 860 by 689 inside and 876 by 728 with its frame.
    const QSize size = QSize(DetailsWidth, DetailsHeight).boundedTo(room);
    window.resize(size);
    const QSize outerSize = size.grownBy(frame);
    const QPoint centre = parent ? parent->window()->frameGeometry().center() : area.center();
    // move() places the frame's top-left corner.
    const int left = std::clamp(centre.x() - outerSize.width() / 2, area.left(),
                                std::max(area.left(), area.right() + 1 - outerSize.width()));
    // The max keeps each clamp range valid when the framed window is larger than the area; the
    // window then starts at the area's left or top edge.
    const int top = std::clamp(centre.y() - outerSize.height() / 2, area.top(),
                               std::max(area.top(), area.bottom() + 1 - outerSize.height()));
    window.move(left, top);
}

} // namespace

QWidget* openCheckDetails(QWidget* parent, const history::CheckStore& store,
                          const history::StoredUpdate& update) {
    // The dialog deletes itself on close, so the returned pointer is only good until then.
    auto* window = new QDialog(parent);
    window->setObjectName(toQString(names::DetailsWindow));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(toQString(texts::DetailsTitle) + utf8(update.domain));
    // The facts keep their size and scroll inside a window that fits the
    // screen: a small screen shows part of them, never a window beyond its
    // edges.
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(toQString(names::DetailsScroll));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    // Room for the vertical scroll bar, so that only a narrow screen makes
    // the facts scroll sideways.
    content->setMinimumSize(DetailsWidth - scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                            DetailsHeight);
    auto* layout = new QVBoxLayout(content);

    QStringList facts;
    facts << toQString(texts::DomainFact) + utf8(update.domain);
    facts << toQString(texts::TargetFact) + utf8(update.target);
    facts << toQString(texts::KeywordFact) + utf8(update.keyword);
    facts << toQString(texts::CheckedAtFact) + utf8(history::localIsoTime(update.checkedAtMs));
    if (update.audit) facts << auditLines(*update.audit);
    auto* summary = new QLabel(facts.join(QLatin1Char('\n')), window);
    summary->setObjectName(toQString(names::DetailsSummary));
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(summary);

    const auto links = store.links(update.id);
    // One read-only row per stored link of this update: URL, anchor text, rel, followable as yes
    // or no, and snippet. Columns are sized to their contents, and the last one takes the rest.
    auto* list = new QTableWidget(static_cast<int>(links.size()), 5, window);
    list->setObjectName(toQString(names::LinkList));
    QStringList headers;
    for (const char* header : texts::LinkListHeaders)
        headers << toQString(header);
    list->setHorizontalHeaderLabels(headers);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < static_cast<int>(links.size()); ++i) {
        const auto& link = links[static_cast<std::size_t>(i)];
        list->setItem(i, 0, new QTableWidgetItem(utf8(link.url)));
        list->setItem(i, 1, new QTableWidgetItem(utf8(link.anchorText)));
        list->setItem(i, 2, new QTableWidgetItem(utf8(link.rel)));
        list->setItem(i, 3,
                      new QTableWidgetItem(toQString(link.followable ? texts::Yes : texts::No)));
        list->setItem(i, 4, new QTableWidgetItem(utf8(link.snippet)));
    }
    list->horizontalHeader()->setStretchLastSection(true);
    list->resizeColumnsToContents();
    layout->addWidget(list, 1);
    const HistoryViews views = addHistoryViews(window, layout);

    // Each check that ran adds one line: its name and its fetch lines joined into one.
    QStringList checks;
    for (const auto& check : update.checks)
        if (check.ran)
            checks << checkName(check.kind) + QStringLiteral("：") +
                          fetchLines(check).join(QStringLiteral("；"));
    auto* fetches = new QLabel(checks.join(QLatin1Char('\n')), window);
    fetches->setObjectName(toQString(names::FetchSummary));
    fetches->setWordWrap(true);
    fetches->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(fetches);

    scroll->setWidget(content);
    outer->addWidget(scroll);
    // The window is sized and placed before show, so it first appears at its final size and place.
    placeDetails(*window, parent);
    window->show();

    // The history, ten years of daily checks perhaps, is read off the
    // window's thread: the window shows at once and its chart and list fill
    // in as soon as the history is there. The store lives as long as the
    // program; the window may have gone by then.
    QPointer<QWidget> alive(window);
    // The store is captured by reference and the update's keys by copy, since the update need not
    // outlive this call. The result comes back through a queued call on qApp, so fillHistory runs
    // on the GUI thread, and only while the QPointer still sees the window. The chart and list are
    // the window's children, so they live as long as it.
    QThreadPool::globalInstance()->start([&store, domain = update.domain, target = update.target,
                                          keyword = update.keyword, alive, views] {
        auto points = store.historyPoints(domain, target, keyword, -1);
        QMetaObject::invokeMethod(
            qApp,
            [alive, views, points = std::move(points)]() mutable {
                if (alive) fillHistory(views, std::move(points));
            },
            Qt::QueuedConnection);
    });
    return window;
}

} // namespace lm::ui
