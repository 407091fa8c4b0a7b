/*
 * Builds the texts shared by the checks and workers exactly once. The literals are written in
 * UTF-8 and converted to GBK with text::gbk, so they compare and match byte for byte against GBK
 * pages and table cells.
 */
#include "checks/check_texts.h"

#include "text/codec.h"

namespace lm::checks {
namespace {

CheckTexts makeTexts() {
    using text::gbk;
    CheckTexts t;
    t.backlinkStatus = gbk("友情外链认证中");
    t.baiduIndexStatus = gbk("百度收录更新中");
    t.snapshotStatus = gbk("百度快照更新中");
    t.googleIndexStatus = gbk("谷歌收录更新中");
    t.sosoIndexStatus = gbk("搜搜收录更新中");
    t.yahooLinksStatus = gbk("雅虎外链更新中");

    // The group captures the count between the fixed words. The pattern is converted to GBK so
    // that it matches the raw bytes of a GBK engine page.
    t.baiduIndexPattern = gbk("找到相关结果(.*?)个");
    t.googleIndexPattern = gbk("找到(.*?)条结果");
    t.sosoIndexPattern = gbk("搜索到(.*?)项结果");
    // Pure ASCII, so it needs no conversion; the digits alone are captured.
    t.yahooLinksPattern = "<strong>([0-9]+)</strong>";
    // Characters that are removed from a count capture before it is read as a number.
    t.removeShu = gbk("数");
    t.removeYue = gbk("约");

    t.linkNormal = gbk("正常");
    t.linkSuspicious = gbk("U8码或可疑");
    t.noLink = gbk("没有链接");
    t.none = gbk("无");
    t.limited = gbk("限制");
    t.notOnFirstPage = gbk("不在首页");

    t.selectedPrefix = gbk("选中 ");
    t.selectedSuffix = gbk(" 更新");
    t.rowPrefix = gbk("更新第 ");
    t.rowSuffix = gbk(" 行");
    t.allDone = gbk("全部更新完成");
    t.stopped = gbk("已停止更新");
    t.noAnswerPrefix = gbk("无法获取网页 ");
    t.checkFailedPrefix = gbk("检查出错 ");
    t.checkFailedSeparator = gbk("：");
    t.runFailedPrefix = gbk("更新出错，已中止：");

    t.noRowText = gbk("请先选中需要更新的行！");
    t.noRowTitle = gbk("行未选中");
    t.incompleteRowText = gbk("选中的行无完整数据！");
    t.incompleteRowTitle = gbk("选中行不正确");
    t.blankRowText = gbk("有空白行，请删除无用的空白行！");
    t.blankRowTitle = gbk("空白行提示");
    return t;
}

} // namespace

const CheckTexts& checkTexts() {
    // A function-local static is initialized on the first call only, and C++ makes that
    // initialization thread-safe.
    static const CheckTexts texts = makeTexts();
    return texts;
}

} // namespace lm::checks
