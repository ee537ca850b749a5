/*
 * Holds the layout of the log entries to the exact character. Tests hand fixed values to a
 * formatter and compare the whole returned string, so one changed space or line break fails them.
 * Requests and replies come from separate calls whose results are joined here: the request half
 * ends without an empty line and the reply half adds it, so the pair reads as one entry. Tests
 * that need a time share two fixed instants, with the stamps expected for them.
 */
#include "model/logging/log_entries.h"

#include <date/date.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace ov {
namespace {

using namespace std::chrono_literals;

// 2024-03-05 08:09:10.1234567 UTC and two seconds later.
const log_time sent = log_time(date::sys_days(date::year(2024) / 3 / 5)) + 8h + 9min + 10s + log_ticks(1234567);
// Differs from the time of sending so that a reply stamped with the request's time would fail the
// comparison.
const log_time arrived = sent + 2s;
// Both stamps carry their own line break, so the expected strings put the next line straight after
// them. The 1234567 ticks of 100 ns are the fraction .1234567.
const std::string sent_stamp = "2024-03-05 08:09:10.1234567 UTC\n";
const std::string arrived_stamp = "2024-03-05 08:09:12.1234567 UTC\n";

// These entries open with the time of day alone, without the date and UTC that the traces below
// carry.
TEST(LogEntry, IsTheSourceLineThenTheMessageAndOneEmptyLine) {
  EXPECT_EQ(log_entry(sent, 86, "src/model/model", "signed in"), "08:09:10.1234567 86 src/model/model\nsigned in\n\n");
  // Empty fields keep their separators: the space after the 0 stays, and the three line breaks end
  // the source line, the empty message and the empty line.
  EXPECT_EQ(log_entry(sent, 0, "", ""), "08:09:10.1234567 0 \n\n\n");
}

TEST(LinesEntry, IsTheSourceLineThenEachLineAndTwoEmptyLines) {
  EXPECT_EQ(lines_entry(sent, 12, "src/ui/plan/store_proxy", {"fetch_products", "p1", "p2"}),
            "08:09:10.1234567 12 src/ui/plan/store_proxy\nfetch_products\np1\np2\n\n\n");
  // Without lines, the source line's own break is followed directly by the two empty lines.
  EXPECT_EQ(lines_entry(sent, 1, "f", {}), "08:09:10.1234567 1 f\n\n\n");
}

// The body stands between its markers on lines of its own, with a line break added after it. The
// token header is passed in already masked and printed as given.
TEST(RequestTrace, PutsTheRequestAboveTheReply) {
  const auto entry =
      request_trace(sent, http_method::post, "https://127.0.0.1:5000/v2.0/tokens",
                    {Header("Content-Type", "application/json"), Header("X-Auth-Token", "[masked]")}, "{\"a\":1}") +
      reply_trace(arrived, 200, {Header("Content-Length", "7")}, "{\"b\":2}");
  EXPECT_EQ(entry, sent_stamp +
                       "POST https://127.0.0.1:5000/v2.0/tokens\n"
                       "Content-Type: application/json\n"
                       "X-Auth-Token: [masked]\n"
                       "<<\n{\"a\":1}\n>>\n" +
                       arrived_stamp +
                       "200\n"
                       "Content-Length: 7\n"
                       "<<\n{\"b\":2}\n>>\n"
                       "\n");
}

// An empty body drops both markers, not just the text between them. Status 0 is still printed as a
// number, and the closing empty line remains.
TEST(RequestTrace, EmptyBodiesHaveNoMarkers) {
  EXPECT_EQ(request_trace(sent, http_method::get, "https://h/v1/AUTH_u/u?format=plain", {}, "") +
                reply_trace(arrived, 0, {}, ""),
            sent_stamp + "GET https://h/v1/AUTH_u/u?format=plain\n" + arrived_stamp + "0\n\n");
}

// The value 9 lies outside the named methods. The line keeps its shape, and the request half alone
// ends without an empty line.
TEST(RequestTrace, NamesAnUnknownMethodSo) {
  EXPECT_EQ(request_trace(sent, static_cast<http_method>(9), "u", {}, ""), sent_stamp + "UNKNOWN u\n");
}

// The path takes the place of a body and comes before the headers. It keeps its plain space while
// the address keeps %20, so neither is converted to the other's form.
TEST(UploadTrace, ShowsThePathAndTheByteCount) {
  EXPECT_EQ(upload_trace(sent, http_method::put, "https://h/v1/AUTH_u/u/a%20b.txt", "/home/u/a b.txt",
                         {Header("X-Auth-Token", "[masked]")}) +
                transfer_reply_trace(arrived, 201, {Header("Etag", "abc")}, 10),
            sent_stamp +
                "PUT https://h/v1/AUTH_u/u/a%20b.txt\n"
                "path: /home/u/a b.txt\n"
                "X-Auth-Token: [masked]\n" +
                arrived_stamp +
                "201\n"
                "Etag: abc\n"
                "content length: 10\n"
                "\n");
}

// The size is above the 32-bit limit of 4294967295; cut to 32 bits it would print as 705032704. A
// byte count of -1 is printed as it is, so it must stay signed.
TEST(DownloadTrace, ShowsWhatIsExpectedOfTheFile) {
  EXPECT_EQ(download_trace(sent, "https://h/v1/AUTH_u/u/x.jpg", "/d/cache/content/f.JPG", 5000000000ULL,
                           "fedcba98765432100123456789abcdef", {Header("Range", "bytes=7-")}) +
                transfer_reply_trace(arrived, 206, {}, -1),
            sent_stamp +
                "url: https://h/v1/AUTH_u/u/x.jpg\n"
                "path: /d/cache/content/f.JPG\n"
                "size: 5000000000\n"
                "md5: fedcba98765432100123456789abcdef\n"
                "Range: bytes=7-\n" +
                arrived_stamp +
                "206\n"
                "content length: -1\n"
                "\n");
}

// The nearest float to 1.99 is slightly off, but the difference lies beyond the sixth decimal.
// Empty texts keep their label and the space after it.
TEST(ProductsEntry, ListsEveryProductWithItsPriceInSixDecimals) {
  const std::vector<store_product> products{{"plan.100", "Plus", "100 GB", 1.99f, "$1.99"},
                                            {"plan.1000", "Pro", "", 0.0f, ""}};
  EXPECT_EQ(products_entry(sent, products), sent_stamp +
                                                "Products\n"
                                                "id: plan.100\n"
                                                "title: Plus\n"
                                                "description: 100 GB\n"
                                                "price: 1.990000\n"
                                                "formatted price: $1.99\n"
                                                "id: plan.1000\n"
                                                "title: Pro\n"
                                                "description: \n"
                                                "price: 0.000000\n"
                                                "formatted price: \n"
                                                "\n");
  // An empty list still gives the heading and the closing empty line.
  EXPECT_EQ(products_entry(sent, {}), sent_stamp + "Products\n\n");
}

// The map sorts by key, so "b", inserted first, is listed after "a". An empty message leaves no
// space behind the state, and an unknown state still shows its message.
TEST(TransactionsEntry, ListsEveryStateInTheMapsOrder) {
  const std::map<std::string, store_transaction> transactions{
      {"b", {transaction_state::verify_kelvo, "M"}},
      {"a", {transaction_state::verify_kelvo, ""}},
      {"c", {transaction_state::error, "Payment declined"}},
      {"d", {static_cast<transaction_state>(7), "odd"}},
  };
  EXPECT_EQ(transactions_entry(sent, transactions), sent_stamp +
                                                        "Transactions\n"
                                                        "a verify_kelvo\n"
                                                        "b verify_kelvo M\n"
                                                        "c error Payment declined\n"
                                                        "d UNKNOWN odd\n"
                                                        "\n");
}

// Ties each text to its numeric code, from 0 for "error" to 4 for "verify_kelvo", so reordering
// the states fails here.
TEST(TransactionText, NamesEachState) {
  const char* names[] = {"error", "busy", "purchased", "restored", "verify_kelvo"};
  for (int code = 0; code < 5; ++code) {
    EXPECT_EQ(transaction_text({static_cast<transaction_state>(code), ""}), names[code]);
  }
  // Codes below the range and at the 32-bit maximum must both fall back to UNKNOWN, so the code
  // cannot serve as an unchecked index.
  EXPECT_EQ(transaction_text({static_cast<transaction_state>(-1), ""}), "UNKNOWN");
  EXPECT_EQ(transaction_text({static_cast<transaction_state>(std::numeric_limits<std::int32_t>::max()), "x"}),
            "UNKNOWN x");
}

}  // namespace
}  // namespace ov
