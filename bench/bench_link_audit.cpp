// The link audit of a partner page against libxml2's bare SAX parse of the
// same bytes (the yardstick: libxml2's push parser with the same encoding and
// chunks and no handler), on pages of 50 KB, 1 MB and 3 MB; the audit's time
// per MB of pathological pages (unmatched tags, deep nesting, a million links,
// 40 MB) against that of the ordinary 3 MB page; and the peak memory each
// audit adds, measured in a child process.
#include "page/link_audit.h"
#include "ratio_reporter.h"
#include "text/codec.h"

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A portal-like GBK page of about `size` bytes, declaring its charset, with
// articles, outbound links and the link to mysite.example near the end.
std::string page(std::size_t size) {
    using lm::text::gbk;
    std::string html = gbk("<!DOCTYPE html>\n<html><head><meta charset=gbk><title>合作网站</title>"
                           "<script>var a = '<a href=\"http://x.example/\">x</a>';</script>"
                           "</head><body>\n");
    std::string paragraph;
    for (int s = 0; s < 12; ++s)
        paragraph += "这是一段普通的中文正文，介绍网站的内容与服务，欢迎访问。&nbsp;";
    paragraph = gbk(paragraph);
    for (int article = 0; html.size() < size - 200; ++article) {
        html += gbk("<div class=article><h2><a href=\"/news/" + std::to_string(article) +
                    ".html\">今日新闻标题第" + std::to_string(article) + "条</a></h2>\n<p>");
        html += paragraph;
        html +=
            gbk("</p>\n<!-- 广告位 --><p>来源：<a href=\"http://source" +
                std::to_string(article % 7) + ".example/\" rel=nofollow>新闻来源</a></p></div>\n");
    }
    html += gbk("<div class=links><a href=\"https://www.mysite.example/\">我的关键词</a></div>"
                "</body></html>\n");
    return html;
}

const std::string& pageOf(std::size_t size) {
    static std::map<std::size_t, std::string> pages;
    auto [it, fresh] = pages.try_emplace(size);
    if (fresh) it->second = page(size);
    return it->second;
}

// Pages that make a reader walk what grows with the page, if it can.
std::string pathologicalPage(int kind) {
    std::string html;
    const auto repeat = [&](const std::string& piece, int n) {
        html.reserve(html.size() + piece.size() * static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            html += piece;
    };
    switch (kind) {
    case 0: // every end tag matches no open element
        repeat("<b>", 100000);
        repeat("</i>", 100000);
        break;
    case 1:
        repeat("<div>", 100000);
        break;
    case 2: // the same within SVG, where end tags search the open elements
        html = "<svg>";
        repeat("<g>", 100000);
        repeat("</x>", 100000);
        break;
    case 3:
        repeat("<a href=\"http://mysite.example/\">k</a>\n", 1000000);
        break;
    default:
        html = page(40u << 20);
        break;
    }
    return html;
}

const char* const PathologicalNames[] = {"100,000 <b> then 100,000 </i>", "100,000 nested <div>",
                                         "<svg>, 100,000 <g> then 100,000 </x>",
                                         "1,000,000 links to the user", "40 MB of ordinary markup"};
constexpr int PathologicalKinds = 5;

const std::string& pathologicalOf(int kind) {
    static std::map<int, std::string> pages;
    auto [it, fresh] = pages.try_emplace(kind);
    if (fresh) it->second = pathologicalPage(kind);
    return it->second;
}

lm::net::FetchFacts facts() {
    lm::net::FetchFacts f;
    f.finalAddress = "http://partner.example/";
    f.status = 200;
    f.contentType = "text/html";
    f.end = lm::net::FetchEnd::Complete;
    f.noAnswer = lm::net::NoAnswerReason::None;
    return f;
}

void bareParse(const std::string& bytes) {
    htmlSAXHandler sax{};
    htmlParserCtxtPtr context =
        htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
    htmlCtxtUseOptions(context, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                    HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
    xmlSwitchToEncoding(context, xmlFindCharEncodingHandler("GB18030"));
    for (std::size_t at = 0; at < bytes.size(); at += 64 * 1024)
        htmlParseChunk(context, bytes.data() + at,
                       static_cast<int>(std::min<std::size_t>(64 * 1024, bytes.size() - at)), 0);
    htmlParseChunk(context, nullptr, 0, 1);
    htmlFreeParserCtxt(context);
}

void BareSaxParse(benchmark::State& state) {
    const std::string& bytes = pageOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        bareParse(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void LinkAudit(benchmark::State& state) {
    const std::string& bytes = pageOf(static_cast<std::size_t>(state.range(0)));
    const auto f = facts();
    const std::string keyword = lm::text::gbk("我的关键词");
    for (auto _ : state) {
        auto audit = lm::page::auditLinks(bytes, f, "mysite.example", keyword);
        benchmark::DoNotOptimize(audit);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void PathologicalAudit(benchmark::State& state) {
    const std::string& bytes = pathologicalOf(static_cast<int>(state.range(0)));
    const auto f = facts();
    for (auto _ : state) {
        auto audit = lm::page::auditLinks(bytes, f, "mysite.example", "k");
        benchmark::DoNotOptimize(audit);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

constexpr std::int64_t Sizes[] = {50 << 10, 1 << 20, 3 << 20};
BENCHMARK(PathologicalAudit)->DenseRange(0, PathologicalKinds - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSaxParse)->Arg(Sizes[0])->Arg(Sizes[1])->Arg(Sizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(LinkAudit)->Arg(Sizes[0])->Arg(Sizes[1])->Arg(Sizes[2])->Unit(benchmark::kMillisecond);

// The peak resident size of this process, in KB.
long peakKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kb = -1;
    if (status == nullptr) return kb;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
    std::fclose(status);
    return kb;
}

// Brings the peak down to what the process holds now (Linux's clear_refs).
bool resetPeak() {
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

// The growth of the peak resident size while one audit of the page runs, in
// a fresh child process: the first page that process reads. The peak is
// brought down to what the child holds once the audit's inputs are made (the
// keyword turned into GBK is the caller's, not the reading's).
long auditPeakKb(const std::string& bytes) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const auto f = facts();
        const std::string keyword = lm::text::gbk("我的关键词");
        long grown = -1;
        if (resetPeak()) {
            const long before = peakKb();
            const auto audit = lm::page::auditLinks(bytes, f, "mysite.example", keyword);
            benchmark::DoNotOptimize(audit);
            grown = peakKb() - before;
        }
        [[maybe_unused]] const auto written = write(pipeEnds[1], &grown, sizeof grown);
        _exit(0);
    }
    long grown = -1;
    [[maybe_unused]] const auto got = read(pipeEnds[0], &grown, sizeof grown);
    waitpid(child, nullptr, 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return grown;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Build the pages before any measurement, and touch every byte.
    for (const auto size : Sizes)
        benchmark::DoNotOptimize(pageOf(static_cast<std::size_t>(size)).size());
    for (int kind = 0; kind < PathologicalKinds; ++kind)
        benchmark::DoNotOptimize(pathologicalOf(kind).size());
    lm::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto size : Sizes) {
        const std::string suffix = "/" + std::to_string(size);
        const double floor = reporter.seconds("BareSaxParse" + suffix);
        const double audit = reporter.seconds("LinkAudit" + suffix);
        if (floor > 0)
            std::printf("LinkAudit / BareSaxParse on %lld bytes: %.2f\n",
                        static_cast<long long>(size), audit / floor);
    }
    // Time per MB read: the audit reads at most MaxReadBytes of a page.
    const auto readMb = [](const std::string& bytes) {
        return static_cast<double>(std::min(bytes.size(), lm::page::MaxReadBytes)) / (1 << 20);
    };
    const std::string& ordinary = pageOf(static_cast<std::size_t>(Sizes[2]));
    const double ordinaryPerMb =
        reporter.seconds("LinkAudit/" + std::to_string(Sizes[2])) / readMb(ordinary);
    for (int kind = 0; kind < PathologicalKinds; ++kind) {
        const std::string& bytes = pathologicalOf(kind);
        const double perMb =
            reporter.seconds("PathologicalAudit/" + std::to_string(kind)) / readMb(bytes);
        if (ordinaryPerMb > 0)
            std::printf("time per MB, %s (%zu bytes) / ordinary 3 MB page: %.2f\n",
                        PathologicalNames[kind], bytes.size(), perMb / ordinaryPerMb);
    }
    std::printf("peak memory added by each audit, against the page size plus 1 MB:\n");
    const auto peakLine = [](const std::string& name, const std::string& bytes) {
        const long peakKb = auditPeakKb(bytes);
        const double limitKb = static_cast<double>(bytes.size()) / 1024 + 1024;
        std::printf("  %s (%zu bytes): %ld KB, %.2f of the limit\n", name.c_str(), bytes.size(),
                    peakKb, peakKb / limitKb);
    };
    for (const auto size : Sizes)
        peakLine("ordinary " + std::to_string(size) + "-byte page",
                 pageOf(static_cast<std::size_t>(size)));
    for (int kind = 0; kind < PathologicalKinds; ++kind)
        peakLine(PathologicalNames[kind], pathologicalOf(kind));
    benchmark::Shutdown();
    return 0;
}
