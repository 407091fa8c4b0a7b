// The window's own texts, in one place (UTF-8; every one of them is a GBK
// text as well).
#pragma once

#include <array>

namespace lm::ui::texts {

inline constexpr const char* MainTitle = "友情链接监控程序  翎橙V1.1";
inline constexpr const char* HelpTitle = "翎橙友情链接监控软件说明书";

// Buttons and captions of the main window.
inline constexpr const char* HelpButton = "使用说明";
inline constexpr const char* AddRowButton = "加入一行";
inline constexpr const char* DeleteRowButton = "删除选中";
inline constexpr const char* UpdateSelectedButton = "更新选中";
inline constexpr const char* UpdateAllButton = "更新全部";
inline constexpr const char* DelayLabel = "延时处理";
inline constexpr const char* CopyrightCaption = "版权声明";
inline constexpr std::array<const char*, 10> DelayChoices = {
    "1000", "2000", "3000", "4000", "5000", "6000", "7000", "8000", "9000", "10000"};

// Status texts of the window's own handlers.
inline constexpr const char* RowAdded = " 新增加了一行";
inline constexpr const char* RowDeleted = "删除了一行数据";
inline constexpr const char* DelayChanged = "更新了延时数据";
inline constexpr const char* DataSaved = "数据已经保存";
inline constexpr const char* DataNotSaved = "数据保存失败";
// Before the check store's notice of a record it could not keep.
inline constexpr const char* RecordingFailed = "检查记录未能保存：";
inline constexpr const char* TableClicked = "双击可修改数据";
inline constexpr const char* HelpClosed = "学习使用说明中";

// The box of "删除选中" when no partner row has the focus.
inline constexpr const char* NoRowToDelete = "请先选中需要删除的行！";
inline constexpr const char* NoRowTitle = "行未选中";
inline constexpr const char* OkButton = "确定";

// Balloon tips.
inline constexpr const char* HelpButtonTip = "点击此处 查看软件使用说明";
inline constexpr const char* AddRowTip = "点击此处 在表格尾部加入一行";
inline constexpr const char* DeleteRowTip = "点击此处 删除选中的行";
inline constexpr const char* UpdateSelectedTip = "点击此处 更新选中行的数据";
inline constexpr const char* UpdateAllTip = "点击此处 更新所有友情链接数据";
inline constexpr const char* StatusTip = "软件当前操作状态";
inline constexpr const char* TableTip = "双击这个表格，就可以编辑这个表格内容";
inline constexpr const char* DelayTip = "选择一个合适你的查询速度";
inline constexpr const char* DelayLabelTip = "选择一个合适你的查询速度\n\n一般在2000毫秒左右";
inline constexpr const char* LinksTip = "官方网站链接区，点击可以打开官方网站！";

// The box over the window when the table file did not load and a backup does.
inline constexpr const char* RestoreBackupButton = "从备份恢复";
inline constexpr const char* StartEmptyButton = "以空表开始";
inline constexpr const char* BackupListTip = "从备份恢复时载入选中的备份（新的在前）";
// A backup in the list: its file name (%1) and its rows (%2).
inline constexpr const char* BackupChoice = "%1（%2 行）";
// After the notice, what the two buttons do.
inline constexpr const char* RestoreChoicesExplained =
    "\n\n从备份恢复：把备份作为表格载入并保存为表格文件。\n"
    "以空表开始：表格为空，备份不变。";
inline constexpr const char* RestoreFailed = "备份恢复失败：它无法载入，或无法保存为表格文件。";
// The status line after a restore: %1 partner rows, %2 when the backup was
// written.
inline constexpr const char* RestoreDone = "已从备份恢复 %1 行（备份时间 %2）";

// The row menu.
inline constexpr const char* DetailsAction = "检查详情…";
inline constexpr const char* UndoDeleteAction = "撤销删除";
inline constexpr const char* FindAction = "查找…";
inline constexpr const char* StopUpdatesAction = "停止更新";
inline constexpr const char* ImportAction = "导入伙伴…";
inline constexpr const char* ExportAction = "导出 CSV…";
inline constexpr const char* MonitorAction = "提醒与定时…";
inline constexpr const char* SendWaitingAction = "发送待发提醒";

// Importing and exporting partner lists: the boxes' and choosers' titles,
// what the import box says, and the choosers' file filters.
inline constexpr const char* ImportTitle = "导入伙伴";
inline constexpr const char* ExportTitle = "导出 CSV";
// Before the reason a list was refused.
inline constexpr const char* NotImported = "没有导入：";
// A file that could not be read: the reason (%1) and the file (%2).
inline constexpr const char* FileNotImported = "没有导入：%1（%2）";
// After DataNotSaved, when the imported rows were taken out again.
inline constexpr const char* NotImportedAfter = "：没有导入";
// Under the first notes of an import, when there are more (%1 in all).
inline constexpr const char* MoreImportNotes = "……共 %1 条，见详细信息";
inline constexpr const char* PartnerListFiles = "CSV 或制表符分隔的文本 (*.csv *.tsv *.txt)";
inline constexpr const char* AllFiles = "所有文件 (*)";
// The file (%1) that the export could not write.
inline constexpr const char* ExportFailed = "导出失败：%1 无法写入";
// The status line after an export: %1 partner rows, %2 the file.
inline constexpr const char* ExportDone = "已导出 %1 行到 %2";
// The name the export's file chooser proposes; %1 is the day, yyyy-mm-dd.
inline constexpr const char* ExportFileName = "partners_%1.csv";

// The find bar.
inline constexpr const char* FindLabel = "查找";
inline constexpr const char* FindPlaceholder = "域名、名称或链接对象";
inline constexpr const char* NothingFound = "没有找到";

// The facts of a stored check, in a result cell's tip and the details window.
inline constexpr const char* RequestedUrl = "请求地址：";
inline constexpr const char* PageNotFetched = "无法获取网页：";
inline constexpr const char* FinalUrl = "最终地址：";
inline constexpr const char* HttpStatus = "HTTP 状态：%1";
// After the status, the answer's content type.
inline constexpr const char* InParentheses = "（%1）";
// The bytes received (%1), the time taken (%2) and how the fetch ended (%3).
inline constexpr const char* FetchSizeAndTime = "收到 %1 字节，用时 %2 毫秒，%3";
inline constexpr const char* NoCountShown = "搜索引擎的页面上没有数量，单元格的 0 不是真实数量";

// Why a page gave no answer.
inline constexpr const char* NoAnswerNotRequested = "地址无法请求";
inline constexpr const char* NoAnswerNameNotResolved = "域名无法解析";
inline constexpr const char* NoAnswerRefused = "连接被拒绝";
inline constexpr const char* NoAnswerTimeout = "超时";
inline constexpr const char* NoAnswerTls = "TLS 失败";
inline constexpr const char* NoAnswerOther = "其他错误";

// How a fetch ended.
inline constexpr const char* FetchComplete = "完整";
inline constexpr const char* FetchCap = "达到大小上限";
inline constexpr const char* FetchStall = "停顿";
inline constexpr const char* FetchTimeout = "超时";
inline constexpr const char* FetchNotRequested = "未请求";
inline constexpr const char* FetchError = "出错";

// The link audit's facts.
inline constexpr const char* AuditVerdictFact = "链接审核：";
inline constexpr const char* AnchorTextFact = "锚文字：";
inline constexpr const char* RelFact = "rel：";
inline constexpr const char* LinksToUser = "指向本站的链接 %1 个";
// After LinksToUser when the store kept only the first %1 of them.
inline constexpr const char* LinksListed = "，列出其中 %1 个";
inline constexpr const char* OutboundLinks = "指向其他网站的链接 %1 个，其中可跟随 %2 个";
inline constexpr const char* PageNoindex = "网页标记为 noindex";
inline constexpr const char* CharsetFact = "字符集：";

// The audit's verdicts.
inline constexpr const char* VerdictLinked = "有链接，锚文字含关键词";
inline constexpr const char* VerdictLinkedOtherText = "有链接，但锚文字不同";
inline constexpr const char* VerdictLinkedNotFollowable = "有链接，但不可跟随";
inline constexpr const char* VerdictNotLinked = "没有链接";
inline constexpr const char* VerdictBlocked = "网站拒绝向程序显示网页";
inline constexpr const char* VerdictNotHtml = "不是 HTML 网页";
inline constexpr const char* VerdictNotFetched = "网页未取得";
// A check, a fetch's end, a reason or a verdict a newer program wrote, with
// its code: "未知（" + code + "）".
inline constexpr const char* UnknownCode = "未知（%1）";

// What changed between two checks of a partner.
inline constexpr const char* ChangeLinkLost = "链接丢失";
inline constexpr const char* ChangeLinkFound = "出现链接";
inline constexpr const char* ChangeAnchor = "锚文字改为“%1”";
inline constexpr const char* ChangeNotFollowable = "链接不再可跟随";
inline constexpr const char* ChangeFollowable = "链接变为可跟随";
inline constexpr const char* ChangeNoindex = "网页标记为 noindex";
inline constexpr const char* ChangeNotFetchedTwice = "连续两次未取得网页";
// A count (%1) that fell to half or less (%2).
inline constexpr const char* ChangeCountFell = "数量减半：%1 → %2";

// The details window.
inline constexpr const char* DetailsTitle = "检查详情 · ";
inline constexpr const char* DomainFact = "网站域名：";
inline constexpr const char* TargetFact = "链接对象：";
inline constexpr const char* KeywordFact = "链接关键词：";
inline constexpr const char* CheckedAtFact = "检查时间：";
inline constexpr std::array<const char*, 5> LinkListHeaders = {"链接", "锚文字", "rel", "可跟随",
                                                               "网页中的 HTML"};
inline constexpr const char* Yes = "是";
inline constexpr const char* No = "否";
inline constexpr std::array<const char*, 4> HistoryHeaders = {"检查时间", "外链认证", "链接审核",
                                                              "变化"};
// The history chart's lines: the four engines' counts and the outbound links.
inline constexpr std::array<const char*, 5> HistoryLines = {"百度收录", "谷歌收录", "搜搜收录",
                                                            "雅虎外链", "外链数"};

// The help window.
inline constexpr const char* AboutCaption = "关于本软件";

struct HelpLine {
    int left, top, width;
    const char* text;
};

inline constexpr std::array<HelpLine, 18> HelpLines = {{
    {8, 23, 472, "链接对象：你和对方做友情链接，这里写你的网址！"},
    {9, 46, 472, "链接关键词：你和对方做友情链接，这里写你的网站关键词！"},
    {9, 69, 472, "网站名称：对方和你做友情链接，这里写对方的名称！"},
    {10, 92, 472, "网站域名：对方和你做友情链接，这里写对方的网站名称！"},
    {10, 115, 590,
     "外链认证：分析对方给你的链接是否正常，分别有“正常”、“权重限制”“没有链接”三种可能！"},
    {10, 138, 582,
     "百度收录：对方网站在百度收录情况“（）第二次查询时括号中的值是和上次对比后的增减量”！"},
    {10, 161, 472, "百度快照：对方网站在百度快照更新情况，如果不在前十则不进一步去分析了！"},
    {10, 184, 582,
     "谷歌收录：对方网站在谷歌收录情况“（）第二次查询时括号中的值是和上次对比后的增减量”！"},
    {10, 207, 550,
     "搜搜收录：对方网站在搜搜收录情况“（）第二次查询时括号中的值是和上次对比后的增减量”！"},
    {10, 230, 590,
     "雅虎外链：对方网站的雅虎外链收录情况“（）第二次查询时括号中的值是和上次对比后的增减量”！"},
    {10, 253, 572,
     "延时处理：在对每条数据进行分析时，中间的间隔时间，（1000=1秒）请不要太快，否则数据不准确！"},
    {10, 276, 472, "使用说明：告诉你本软件是怎么用的！"},
    {11, 299, 472, "加入一行：在表格行中加入一行！"},
    {11, 322, 472, "删除选中：在表格行中，删除你选中的那一行！"},
    {11, 345, 472, "更新选中：更新你在表格行中，选中的那一行！"},
    {12, 368, 526, "更新全部：更新你表格中的所有行！"},
    {13, 391, 590,
     "注意：“链接对象”“链接关键词”“网站名称”“网站域名”这四项需要你自己录入的，双击表格即可录入！"},
    {13, 411, 472,
     "注意：你需要加多少链接监控，就加多少行，不要加无用空行，否则软件提示你有病哪！"},
}};

// The corner marks: what each mark on a cell means, shown first in its tip.
inline constexpr const char* MarkDomainAddress =
    "灰色标记：网站域名里有 http://、路径或空格，搜索引擎会按这些字查，结果不是这个网站的。\n"
    "请只写主机名（需要时加端口），如 www.example.com";
inline constexpr const char* MarkDomainPunctuation =
    "灰色标记：网站域名里只有标点，检查会拿标点去查，结果没有意义。\n"
    "请写主机名，如 www.example.com";
inline constexpr const char* MarkLinkAlarm =
    "红色标记：与上次读到网页时相比，链接已丢失或不再可跟随";
inline constexpr const char* MarkAuditDisagrees = "橙色标记：链接审核读到的网页与单元格所示不同";
inline constexpr const char* MarkPageNotRead =
    "灰色标记：这次检查没能读到网页（无应答、被拦截或不是 HTML），单元格不是这次读到的";
inline constexpr const char* MarkEngineNotAnswered =
    "灰色标记：这次检查没能取得搜索引擎的网页，单元格是以前的结果";
inline constexpr const char* MarkEngineRefused =
    "灰色标记：搜索引擎拒绝了这次请求，单元格不是真实结果";
inline constexpr const char* MarkCountNotShown =
    "灰色标记：搜索引擎的页面没有显示数量，0 不是真实数量";

// The lines of the summary after an update run, each after the count of
// partners (of pages, for those without answer) and before their names.
inline constexpr const char* LinkLostSummary = "个伙伴不再链接到你的网站：";
inline constexpr const char* NotFollowableSummary = "个伙伴的链接不再可跟随：";
inline constexpr const char* NotAnsweredSummary = "个网页无法获取：";
inline constexpr const char* BlockedSummary = "个伙伴的网站拦住了本程序：";
// Their home page is not an HTML page (an image, a download), so the link
// cannot be read from it.
inline constexpr const char* NotHtmlSummary = "个伙伴的网站首页不是 HTML 网页：";
inline constexpr const char* AuditLinkedSummary = "个伙伴经链接审核其实链接了你的网站：";
inline constexpr const char* CountNotShownSummary = "个伙伴的收录数搜索引擎页面没有显示：";
// After the third name, when the line names more partners.
inline constexpr const char* MorePartners = " 等";

// The alerts and schedule dialog: its title, the label of each setting of
// monitor.ini, and what it says.
inline constexpr const char* MonitorTitle = "提醒与定时";
inline constexpr const char* DailyAtLabel = "每天更新时间";
inline constexpr const char* DailyAtHint = "HH:MM，空为不定时";
inline constexpr const char* DesktopLabel = "桌面通知";
inline constexpr const char* MailToLabel = "收件人";
inline constexpr const char* MailToHint = "一个或多个邮件地址，以逗号分隔";
inline constexpr const char* MailFromLabel = "发件人";
inline constexpr const char* SmtpLabel = "邮件服务器";
inline constexpr const char* SmtpHint = "smtp://主机[:端口] 或 smtps://主机[:端口]";
inline constexpr const char* SmtpUserLabel = "邮件用户名";
inline constexpr const char* SmtpPasswordCommandLabel = "取密码的命令";
inline constexpr const char* SmtpPasswordCommandHint = "输出第一行为密码的命令，密码不存入文件";
inline constexpr const char* WebhookLabel = "Webhook 地址";
inline constexpr const char* CaFileLabel = "附加 CA 证书文件";
inline constexpr const char* TrayLabel = "关闭窗口时留在系统托盘";
inline constexpr const char* SendTestButton = "发送测试提醒";
inline constexpr const char* CancelButton = "取消";
// Over the problems of monitor.ini as read.
inline constexpr const char* MonitorFileProblems = "monitor.ini 中未使用的行：";
// monitor.ini was refused (%1: why); the dialog writes nothing over it.
inline constexpr const char* MonitorFileRefused =
    "monitor.ini 无法使用：%1\n请先修正此文件（例如 chmod 600），再在此修改。";
// A value that cannot be used: the field's label (%1) and why (%2).
inline constexpr const char* SettingRefused = "“%1”无法使用：%2";
// monitor.ini was not written (%1: why).
inline constexpr const char* MonitorFileNotWritten = "monitor.ini 没有写入：%1";
// The result of a test message, a line per channel: the channel (%1) and
// 已送达 or why not (%2).
inline constexpr const char* TestResult = "%1：%2";
inline constexpr const char* Delivered = "已送达";
inline constexpr const char* TestSending = "正在发送测试提醒…";
inline constexpr const char* NoChannel = "没有设置任何提醒方式";
inline constexpr const char* MailChannel = "邮件";
inline constexpr const char* WebhookChannel = "Webhook";
inline constexpr const char* DesktopChannel = "桌面通知";

// What 发送待发提醒 did, on the status line.
inline constexpr const char* SendingWaiting = "正在发送待发提醒…";
inline constexpr const char* NothingWaiting = "没有待发提醒";
// Delivered (%1) and still waiting (%2).
inline constexpr const char* WaitingSent = "待发提醒：已送达 %1 条，仍待发 %2 条";
// The first reason one did not arrive.
inline constexpr const char* WaitingReason = "（%1）";

// The day's update and the tray.
// The next day's update (%1, a local time) in the tray's menu.
inline constexpr const char* NextDayUpdate = "下次定时更新：%1";
inline constexpr const char* NoDayUpdate = "没有定时更新";
inline constexpr const char* QuitAction = "退出";

// The guide: what the help window does not cover, a short section each,
// with pictures of the windows (the resources under :/guide).
inline constexpr const char* GuideAction = "功能指南";
inline constexpr const char* GuideTitle = "功能指南";
inline constexpr const char* GuideHtml = R"(
<h2>功能指南</h2>
<p>“说明”按钮讲的是表格的各列和按钮；这里讲窗口边上的其他功能。</p>

<h3>行菜单与检查详情</h3>
<p>在一行上单击右键（或按菜单键、Shift+F10）打开行菜单。“检查详情…”列出这一行最近一次检查的事实：
请求的地址、最终地址、HTTP 状态、链接审核的结论、每个指向你网站的链接及其锚文本和 rel，
还有这个伙伴的全部历史（收录数和外链数的图表）。</p>
<p><img src=":/guide/row-menu.png" width="440"></p>
<p><img src=":/guide/check-details.png" width="360"></p>

<h3>标记及其含义</h3>
<p>结果单元格右上角的小标记说明这个单元格不是全部情况；把指针停在单元格上，提示的第一行说明颜色的含义：</p>
<ul>
<li><b>红色</b>（链接列）：上次读到网页以来，链接丢了或不再可跟随；</li>
<li><b>橙色</b>（链接列）：链接审核的读法与单元格不同；</li>
<li><b>灰色</b>：这次没能读到网页或搜索引擎没有显示数量，单元格不是这次更新的真实结果。</li>
</ul>
<p><img src=":/guide/check-tip.png" width="440"></p>

<h3>更新后的摘要</h3>
<p>“更新全部”或“更新选中”结束后，状态栏上方的气球按紧急程度列出需要你注意的伙伴；单击名字即跳到那一行。
单击气球或按 Esc 关闭它，20 秒后它也会自己消失。</p>
<p><img src=":/guide/run-summary.png" width="440"></p>

<h3>查找</h3>
<p>Ctrl+F 打开查找栏：输入的文字找域名、网站名称或链接对象含有它的第一行，回车找下一行，Esc 关闭。</p>
<p><img src=":/guide/find-bar.png" width="440"></p>

<h3>导入、粘贴与导出</h3>
<p>行菜单的“导入伙伴…”读入 CSV 或制表符分隔的伙伴列表（写成网址的域名只取主机名，已有的伙伴跳过），结束时列出导入和跳过的行。
剪贴板里是几行时，Ctrl+V 同样导入；只有一个值时，Ctrl+V 把它粘贴到当前单元格。
“导出 CSV…”把表格写成电子表格能读的 CSV 文件。</p>
<p><img src=":/guide/import-summary.png" width="440"></p>

<h3>停止与撤销</h3>
<p>“停止更新”（Ctrl+Pause）在当前检查结束后停止更新，已完成的结果照常保存。
“撤销删除”（Ctrl+Z）把最后删除的一行放回原处并保存。</p>

<h3>备份与恢复</h3>
<p>每次启动时，能读取的表格复制为 data_bak.txt，每天的第一份另存在 backups 文件夹里（保留 14 天）。
表格文件无法读取时，窗口提供“从备份恢复”，也可以用空表开始；无法读取的文件另存一份，不会被覆盖。</p>

<h3>提醒与定时</h3>
<p>行菜单的“提醒与定时…”设置每天自动更新的时间，以及有新情况时怎样通知你：桌面通知、电子邮件摘要、Webhook。
“发送测试提醒”逐个通道试发一条；没有送达的提醒留在发件箱里，下次更新后或用“发送待发提醒”再发。
窗口不开时，systemd 定时器（systemctl --user enable --now linkmonitor-update.timer）或 cron 也能完成每天的更新。</p>
)";

} // namespace lm::ui::texts
