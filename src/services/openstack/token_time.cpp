/*
 * Works out how many seconds a token has left from the time stamps in the identity service's
 * reply. Both readers, one for ISO times and one for HTTP dates, check the fixed layout, pick the
 * digits out by position and pass them to seconds_of, which checks ranges and counts seconds since
 * 1970. A negative result means "not readable" throughout, and token_seconds_left passes it on as
 * an unknown life.
 */
#include "services/openstack/token_time.h"

#include <array>
#include <cstddef>

namespace ov::openstack {

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long days_from_civil(long long year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // belong to the year before.
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // Gives the days before each month counted from March: 0 for March, 31 for April, 61 for May.
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01: era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

// Reads exactly `digits` decimal digits at `at`; -1 when they are not there.
long long number_at(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return -1;
  long long value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

long long seconds_of(long long year, long long month, long long day, long long hour, long long minute,
                     long long second) {
  // Also catches the -1 of a number_at that found no digits. Refusing years before 1970 keeps
  // every valid result at 0 or above, apart from -1. Second 60 admits a leap second.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return -1;
  }
  return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

}  // namespace

long long iso_utc_seconds(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
      text[13] != ':' || text[16] != ':') {
    return -1;
  }
  std::size_t end = 19;
  if (end < text.size() && text[end] == '.') {
    ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  }
  // A fraction is dropped and the Z may be missing, but anything else left over, such as "+02:00",
  // makes the text unreadable.
  if (end < text.size() && text[end] == 'Z') ++end;
  if (end != text.size()) return -1;
  return seconds_of(number_at(text, 0, 4), number_at(text, 5, 2), number_at(text, 8, 2), number_at(text, 11, 2),
                    number_at(text, 14, 2), number_at(text, 17, 2));
}

long long http_date_seconds(std::string_view text) {
  // "Thu, 17 Dec 2026 20:16:05 GMT"
  static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The length is tested first, so the fixed positions read after it exist. The weekday's letters
  // are not compared.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return -1;
  }
  // Stays 0 for an unknown month name, which seconds_of refuses.
  long long month = 0;
  for (std::size_t i = 0; i < months.size(); ++i) {
    if (text.substr(8, 3) == months[i]) month = static_cast<long long>(i) + 1;
  }
  return seconds_of(number_at(text, 12, 4), month, number_at(text, 5, 2), number_at(text, 17, 2),
                    number_at(text, 20, 2), number_at(text, 23, 2));
}

long long token_seconds_left(std::string_view expires, std::string_view reply_date, std::string_view issued_at) {
  const long long end = iso_utc_seconds(expires);
  if (end < 0) return -1;
  long long now = http_date_seconds(reply_date);
  if (now < 0) now = iso_utc_seconds(issued_at);
  if (now < 0) return -1;
  // An end already reached gives 0, distinct from the -1 of an unknown one. A Date of 20:16:05 and
  // an end at 21:16:05 the same day give 3600.
  return end > now ? end - now : 0;
}

}  // namespace ov::openstack
