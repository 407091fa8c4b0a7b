// The object names of the window's controls: the program's own Chinese names
// for them, never shown. The tests and the screenshots find controls by these
// names, so each is set in one place and spelt once (UTF-8).
#pragma once

namespace lm::ui::names {

// The main window and its controls.
inline constexpr const char* MainWindow = "主窗口";
inline constexpr const char* Table = "高级表格";
inline constexpr const char* CopyrightBox = "分组框1";
inline constexpr const char* LinkStrip = "简单超文本框";
inline constexpr const char* StatusLine = "状态编辑框";
inline constexpr const char* DelayLabel = "延时标签";
inline constexpr const char* DelayBox = "延迟组合框";
inline constexpr const char* HelpButton = "说明按钮";
inline constexpr const char* AddRowButton = "加入行按钮";
inline constexpr const char* DeleteRowButton = "删除行按钮";
inline constexpr const char* UpdateSelectedButton = "更新选中按钮";
inline constexpr const char* UpdateAllButton = "更新全部按钮";
inline constexpr const char* BalloonTips = "气球提示框";
inline constexpr const char* BalloonTip = "气球提示";
inline constexpr const char* CellEditor = "单元格编辑框";
inline constexpr const char* MessageBox = "消息框";

// The box that offers a backup when the table file did not load.
inline constexpr const char* RestoreBackupButton = "从备份恢复按钮";
inline constexpr const char* StartEmptyButton = "以空表开始按钮";
inline constexpr const char* BackupList = "备份列表";

// The row menu and its actions.
inline constexpr const char* RowMenu = "行菜单";
inline constexpr const char* DetailsAction = "检查详情";
inline constexpr const char* UndoDeleteAction = "撤销删除";
inline constexpr const char* FindAction = "查找";
inline constexpr const char* StopUpdatesAction = "停止更新";
inline constexpr const char* ImportAction = "导入伙伴";
inline constexpr const char* ExportAction = "导出CSV";
inline constexpr const char* MonitorAction = "提醒与定时";
inline constexpr const char* SendWaitingAction = "发送待发提醒";

// The alerts and schedule dialog and its fields, one per setting.
inline constexpr const char* MonitorDialog = "提醒与定时对话框";
inline constexpr const char* DailyAtField = "每天更新时间框";
inline constexpr const char* DesktopBox = "桌面通知选择框";
inline constexpr const char* MailToField = "收件人框";
inline constexpr const char* MailFromField = "发件人框";
inline constexpr const char* SmtpField = "邮件服务器框";
inline constexpr const char* SmtpUserField = "邮件用户名框";
inline constexpr const char* SmtpPasswordCommandField = "取密码的命令框";
inline constexpr const char* WebhookField = "Webhook地址框";
inline constexpr const char* CaFileField = "附加CA证书文件框";
inline constexpr const char* TrayBox = "托盘选择框";
inline constexpr const char* MonitorProblems = "设置问题";
inline constexpr const char* SendTestButton = "发送测试提醒按钮";
inline constexpr const char* TestResults = "测试结果";
inline constexpr const char* MonitorOkButton = "确定按钮";

// The tray icon and its menu.
inline constexpr const char* TrayMenu = "托盘菜单";

// Importing and exporting partner lists.
inline constexpr const char* ImportChooser = "导入伙伴对话框";
inline constexpr const char* ExportChooser = "导出CSV对话框";
inline constexpr const char* ImportResult = "导入结果";

// The find bar.
inline constexpr const char* FindBar = "查找栏";
inline constexpr const char* FindField = "查找框";
inline constexpr const char* FindCount = "查找结果";

// The details window of a row.
inline constexpr const char* DetailsWindow = "检查详情窗口";
inline constexpr const char* DetailsSummary = "检查摘要";
inline constexpr const char* DetailsScroll = "检查详情滚动区";
inline constexpr const char* LinkList = "链接列表";
inline constexpr const char* HistoryChart = "历史图表";
inline constexpr const char* HistoryList = "检查历史";
inline constexpr const char* FetchSummary = "请求摘要";

// The help window: its group box and its labels, "标签1" on.
inline constexpr const char* HelpWindow = "说明窗口";
inline constexpr const char* AboutBox = "分组框1";
inline constexpr const char* HelpLabel = "标签%1";

// The guide to what the help window does not cover, and its text.
inline constexpr const char* GuideAction = "功能指南";
inline constexpr const char* GuideWindow = "功能指南窗口";
inline constexpr const char* GuideText = "指南正文";

} // namespace lm::ui::names
