#include "ui/check_facts.h"

#include "checks/check_kinds.h"
#include "text/codec.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QTableView>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cstdint>

namespace lm::ui {
namespace {

QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const char* checkName(std::string_view kind) {
    if (kind == "backlink") return "友情外链认证";
    if (kind == "baidu") return "百度收录";
    if (kind == "snapshot") return "百度快照";
    if (kind == "google") return "谷歌收录";
    if (kind == "soso") return "搜搜收录";
    if (kind == "yahoo") return "雅虎外链";
    return "";
}

QString noAnswerText(std::string_view code) {
    if (code == "not_requested") return QStringLiteral("地址无法请求");
    if (code == "name_not_resolved") return QStringLiteral("域名无法解析");
    if (code == "refused") return QStringLiteral("连接被拒绝");
    if (code == "timeout") return QStringLiteral("超时");
    if (code == "tls") return QStringLiteral("TLS 失败");
    return QStringLiteral("其他错误");
}

QString fetchEndText(std::string_view code) {
    if (code == "complete") return QStringLiteral("完整");
    if (code == "cap") return QStringLiteral("达到大小上限");
    if (code == "stall") return QStringLiteral("停顿");
    if (code == "timeout") return QStringLiteral("超时");
    if (code == "not_requested") return QStringLiteral("未请求");
    return QStringLiteral("出错");
}

// The code of the check that wrote result column `column`.
const char* kindOfColumn(int column) {
    const auto kind = checks::checkKindOfColumn(column);
    return kind ? checks::checkKindCode(*kind) : nullptr;
}

QStringList fetchLines(const history::StoredCheck& check) {
    QStringList lines;
    lines << QStringLiteral("请求地址：") + utf8(check.requestedUrl);
    if (!check.answered) {
        lines << QStringLiteral("无法获取网页：") + noAnswerText(check.noAnswer);
        return lines;
    }
    if (!check.finalUrl.empty() && check.finalUrl != check.requestedUrl)
        lines << QStringLiteral("最终地址：") + utf8(check.finalUrl);
    QString status = QStringLiteral("HTTP 状态：%1").arg(check.httpStatus);
    if (!check.contentType.empty()) status += QStringLiteral("（%1）").arg(utf8(check.contentType));
    lines << status;
    lines << QStringLiteral("收到 %1 字节，用时 %2 毫秒，%3")
                 .arg(check.bytesReceived)
                 .arg(check.durationMs)
                 .arg(fetchEndText(check.fetchEnd));
    return lines;
}

QStringList auditLines(const history::StoredAudit& audit) {
    QStringList lines;
    QString verdict = QStringLiteral("链接审核：") + verdictText(audit.verdict);
    if (!audit.reason.empty()) verdict += QStringLiteral("（%1）").arg(utf8(audit.reason));
    lines << verdict;
    if (!audit.anchorText.empty()) lines << QStringLiteral("锚文字：") + utf8(audit.anchorText);
    if (!audit.rel.empty()) lines << QStringLiteral("rel：") + utf8(audit.rel);
    if (audit.linksToUser > 0) {
        QString count = QStringLiteral("指向本站的链接 %1 个").arg(audit.linksToUser);
        // The store keeps the first of them, not all.
        if (audit.linksToUser > static_cast<int>(page::MaxKeptLinks))
            count += QStringLiteral("，列出其中 %1 个").arg(page::MaxKeptLinks);
        lines << count;
    }
    lines << QStringLiteral("指向其他网站的链接 %1 个，其中可跟随 %2 个")
                 .arg(audit.outbound)
                 .arg(audit.followable);
    if (audit.noindex) lines << QStringLiteral("网页标记为 noindex");
    if (!audit.charset.empty()) lines << QStringLiteral("字符集：") + utf8(audit.charset);
    return lines;
}

QString changeText(const history::Change& change) {
    switch (change.kind) {
    case history::ChangeKind::LinkLost:
        return QStringLiteral("链接丢失");
    case history::ChangeKind::LinkFound:
        return QStringLiteral("出现链接");
    case history::ChangeKind::AnchorChanged:
        return QStringLiteral("锚文字改为“%1”").arg(utf8(change.after));
    case history::ChangeKind::NotFollowable:
        return QStringLiteral("链接不再可跟随");
    case history::ChangeKind::Followable:
        return QStringLiteral("链接变为可跟随");
    case history::ChangeKind::Noindex:
        return QStringLiteral("网页标记为 noindex");
    case history::ChangeKind::NotFetchedTwice:
        return QStringLiteral("连续两次未取得网页");
    case history::ChangeKind::CountFell:
        return QStringLiteral("数量减半：%1 → %2").arg(utf8(change.before), utf8(change.after));
    }
    return {};
}

// Every check of a partner, newest first, with its verdict and what it
// changed: rows are made as they are shown, so ten years of daily checks
// open as fast as a few.
class HistoryModel : public QAbstractTableModel {
  public:
    HistoryModel(std::vector<history::HistoryPoint> points, QObject* parent)
        : QAbstractTableModel(parent), points_(std::move(points)) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(points_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 4;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const headers[] = {"检查时间", "外链认证", "链接审核", "变化"};
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section > 3)
            return QAbstractTableModel::headerData(section, orientation, role);
        return QString::fromUtf8(headers[section]);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        const std::size_t at = points_.size() - 1 - static_cast<std::size_t>(index.row());
        const history::HistoryPoint& point = points_[at];
        switch (index.column()) {
        case 0:
            return utf8(history::localIsoTime(point.check.checkedAtMs));
        case 1:
            return utf8(point.linkCell);
        case 2:
            return point.check.audit.empty() ? QString() : verdictText(point.check.audit);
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
    const qint64 days = std::max<qint64>(1, first.daysTo(last) + 1);
    constexpr qint64 MostIntervals = 6;
    const qint64 step = (days + MostIntervals - 1) / MostIntervals;
    const qint64 intervals = (days + step - 1) / step;
    axis.setTickCount(static_cast<int>(intervals + 1));
    axis.setRange(first.startOfDay(), first.addDays(intervals * step).startOfDay());
}

HistoryViews addHistoryViews(QWidget* window, QVBoxLayout* layout) {
    auto* chart = new QChartView(new QChart, window);
    chart->setObjectName(QStringLiteral("历史图表"));
    chart->setRenderHint(QPainter::Antialiasing);
    chart->setMinimumHeight(230);
    chart->chart()->legend()->setAlignment(Qt::AlignBottom);
    layout->addWidget(chart, 2);

    auto* list = new QTableView(window);
    list->setObjectName(QStringLiteral("检查历史"));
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
    const char* names[] = {"百度收录", "谷歌收录", "搜搜收录", "雅虎外链", "外链数"};
    QList<QPointF> lines[5];
    qreal highest = 1;
    // The chart is some 800 pixels wide: more points than that draw the
    // same lines slower, so a long history shows one check in every `step`.
    const std::size_t step = points.size() / 800 + 1;
    for (std::size_t k = 0; k < points.size(); ++k) {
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
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(counts, Qt::AlignLeft);
    for (int i = 0; i < 5; ++i) {
        auto* series = new QLineSeries;
        series->setName(QString::fromUtf8(names[i]));
        series->replace(lines[i]); // one change for the whole line
        chart->addSeries(series);
        series->attachAxis(time);
        series->attachAxis(counts);
    }
    if (!points.empty()) {
        setDateRange(*time, points.front().check.checkedAtMs, points.back().check.checkedAtMs);
        counts->setRange(0, highest);
        counts->applyNiceNumbers();
    }
    views.list->setModel(new HistoryModel(std::move(points), views.list));
    views.list->setColumnWidth(0, 190);
    views.list->setColumnWidth(1, 90);
    views.list->setColumnWidth(2, 170);
}

} // namespace

QString verdictText(std::string_view code) {
    switch (page::auditVerdictOfCode(code).value_or(page::AuditVerdict::NotFetched)) {
    case page::AuditVerdict::Linked:
        return QStringLiteral("有链接，锚文字含关键词");
    case page::AuditVerdict::LinkedOtherText:
        return QStringLiteral("有链接，但锚文字不同");
    case page::AuditVerdict::LinkedNotFollowable:
        return QStringLiteral("有链接，但不可跟随");
    case page::AuditVerdict::NotLinked:
        return QStringLiteral("没有链接");
    case page::AuditVerdict::Blocked:
        return QStringLiteral("网站拒绝向程序显示网页");
    case page::AuditVerdict::NotHtml:
        return QStringLiteral("不是 HTML 网页");
    case page::AuditVerdict::NotFetched:
        break;
    }
    return QStringLiteral("网页未取得");
}

QString checkTip(const history::StoredUpdate& update, int column) {
    const char* kind = kindOfColumn(column);
    if (kind == nullptr) return {};
    const history::StoredCheck* check = update.check(kind);
    if (check == nullptr || !check->ran) return {};
    QStringList lines;
    lines << QString::fromUtf8(checkName(kind)) + QStringLiteral(" · ") +
                 utf8(history::localIsoTime(update.checkedAtMs));
    lines << fetchLines(*check);
    if (check->patternFound && check->noCountOnEnginePage && check->answered)
        lines << QStringLiteral("搜索引擎的页面上没有数量，单元格的 0 不是真实数量");
    if (std::string_view(kind) == "backlink" && update.audit) lines << auditLines(*update.audit);
    return lines.join(QLatin1Char('\n'));
}

QWidget* openCheckDetails(QWidget* parent, const history::CheckStore& store,
                          const history::StoredUpdate& update) {
    auto* window = new QDialog(parent);
    window->setObjectName(QStringLiteral("检查详情窗口"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("检查详情 · ") + utf8(update.domain));
    auto* layout = new QVBoxLayout(window);

    QStringList facts;
    facts << QStringLiteral("网站域名：") + utf8(update.domain);
    facts << QStringLiteral("链接对象：") + utf8(update.target);
    facts << QStringLiteral("链接关键词：") + utf8(update.keyword);
    facts << QStringLiteral("检查时间：") + utf8(history::localIsoTime(update.checkedAtMs));
    if (update.audit) facts << auditLines(*update.audit);
    auto* summary = new QLabel(facts.join(QLatin1Char('\n')), window);
    summary->setObjectName(QStringLiteral("检查摘要"));
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(summary);

    const auto links = store.links(update.id);
    auto* list = new QTableWidget(static_cast<int>(links.size()), 5, window);
    list->setObjectName(QStringLiteral("链接列表"));
    list->setHorizontalHeaderLabels({QStringLiteral("链接"), QStringLiteral("锚文字"),
                                     QStringLiteral("rel"), QStringLiteral("可跟随"),
                                     QStringLiteral("网页中的 HTML")});
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < static_cast<int>(links.size()); ++i) {
        const auto& link = links[static_cast<std::size_t>(i)];
        list->setItem(i, 0, new QTableWidgetItem(utf8(link.url)));
        list->setItem(i, 1, new QTableWidgetItem(utf8(link.anchorText)));
        list->setItem(i, 2, new QTableWidgetItem(utf8(link.rel)));
        list->setItem(
            i, 3,
            new QTableWidgetItem(link.followable ? QStringLiteral("是") : QStringLiteral("否")));
        list->setItem(i, 4, new QTableWidgetItem(utf8(link.snippet)));
    }
    list->horizontalHeader()->setStretchLastSection(true);
    list->resizeColumnsToContents();
    layout->addWidget(list, 1);
    const HistoryViews views = addHistoryViews(window, layout);

    QStringList checks;
    for (const auto& check : update.checks)
        if (check.ran)
            checks << QString::fromUtf8(checkName(check.kind)) + QStringLiteral("：") +
                          fetchLines(check).join(QStringLiteral("；"));
    auto* fetches = new QLabel(checks.join(QLatin1Char('\n')), window);
    fetches->setObjectName(QStringLiteral("请求摘要"));
    fetches->setWordWrap(true);
    fetches->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(fetches);

    window->resize(860, 820);
    window->show();

    // The history, ten years of daily checks perhaps, is read off the
    // window's thread: the window shows at once and its chart and list fill
    // in as soon as the history is there. The store lives as long as the
    // program; the window may have gone by then.
    QPointer<QWidget> alive(window);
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
