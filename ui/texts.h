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

// A line of the summary after an update run, after the count of partners:
// their home page is not an HTML page (an image, a download), so the link
// cannot be read from it.
inline constexpr const char* NotHtmlSummary = "个伙伴的网站首页不是 HTML 网页：";

} // namespace lm::ui::texts
