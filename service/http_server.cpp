/*
 * Serves the service's HTTP/1.1 API over TCP with Boost.Beast: a Listener accepts connections,
 * Shared admits or refuses each against the global and per-address limits, and each admitted
 * connection becomes a Session that reads one request at a time on its own strand. A Session reads
 * the head, reserves the body's bytes in the shared BodyBudget, reads the body (counting places
 * for POST /v1/requests as they arrive), then hands an ApiRequest to a worker pool. The ApiReply
 * comes back on the strand and is written piece by piece; files go through FileRangeBody with
 * validators and byte ranges. Refused connections get a fixed 503 and a short Lingering drain.
 * RunHttpServer binds, runs two I/O threads, and stops on SIGTERM or SIGINT by closing the
 * acceptor and every idle session, then joins the pools.
 */
#include "service/http_server.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "service/map_catalog.h"
#include "service/place_count.h"
#include "service/request_target.h"

namespace xylor {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// ----- Validators and ranges of files sent from the disk.

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// English names indexed by tm_wday and tm_mon, so the text never depends on the locale as
// strftime's would.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Sun, 06 Nov 1994 08:49:37 GMT", whatever the process's locale.
std::string HttpDate(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[64];
  // The % 7 and % 12 keep the indexes in range; if gmtime_r fails, utc stays zeroed and the text
  // reads day 00 of Jan 1900.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7],
                utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

// Reads only the form HttpDate writes: the weekday is read only to step past it, and the month is
// found by name in kMonths. Any other date form yields nullopt, so AnswerFile then ignores
// If-Modified-Since.
std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
  char day[4] = {}, month[4] = {};
  std::tm utc{};
  // sscanf needs a zero-terminated text, which a string_view does not promise.
  const std::string copy(text);
  // %3s keeps day and month within their four bytes, and all seven fields must convert.
  if (std::sscanf(copy.c_str(), "%3s, %d %3s %d %d:%d:%d GMT", day, &utc.tm_mday, month,
                  &utc.tm_year, &utc.tm_hour, &utc.tm_min, &utc.tm_sec) != 7) {
    return std::nullopt;
  }
  const auto it = std::find_if(std::begin(kMonths), std::end(kMonths),
                               [&](const char* name) { return std::string_view(name) == month; });
  if (it == std::end(kMonths)) {
    return std::nullopt;
  }
  utc.tm_mon = static_cast<int>(it - std::begin(kMonths));
  // tm_year counts from 1900, so 1994 becomes 94.
  utc.tm_year -= 1900;
  // timegm reads the fields as UTC, so the local time zone plays no part; out-of-range fields such
  // as day 40 are normalised rather than refused.
  return static_cast<std::int64_t>(timegm(&utc));
}

// A strong tag from inode, size and modification time in hex. Inode 42, 4096 bytes, 100 s and 5 ns
// give "2a-1000-64.5" in quotes, so any change of these changes the tag.
std::string EntityTag(const ServedFile& file) {
  // 96 bytes hold four 16-digit hex numbers, three separators, the quotes and the terminator.
  char text[96];
  std::snprintf(text, sizeof text, "\"%llx-%llx-%llx.%llx\"",
                static_cast<unsigned long long>(file.inode),
                static_cast<unsigned long long>(file.size),
                static_cast<unsigned long long>(file.modifiedSeconds),
                static_cast<unsigned long long>(file.modifiedNanoseconds));
  return text;
}

// If-None-Match: "*" or a list of tags, compared weakly (a W/ prefix aside).
bool TagListMatches(std::string_view list, const std::string& tag) {
  // Splits on commas, trims spaces and tabs, and drops a W/ prefix. For the list `
  // W/"2a-1000-64.5" , "b"` the first item already matches; EntityTag's tags hold no comma, so
  // splitting never cuts one.
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string_view::npos) {
      end = list.size();
    }
    std::string_view item = list.substr(at, end - at);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
      item.remove_prefix(1);
    }
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
      item.remove_suffix(1);
    }
    if (item.starts_with("W/")) {
      item.remove_prefix(2);
    }
    if (item == "*" || item == tag) {
      return true;
    }
    // After the last item, end + 1 exceeds list.size() and the loop ends.
    at = end + 1;
  }
  return false;
}

// Only plain digits: from_chars refuses signs and spaces, a value beyond 64 bits sets ec, and the
// end check refuses trailing text such as "12a".
std::optional<std::uint64_t> Decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// One "bytes=" range of a file of `size` bytes: nullopt when the header is
// to be ignored (not one byte range), {0, 0} with unsatisfiable set when no
// byte of it lies in the file.
struct ByteRange {
  // first is the first byte's offset and length the count of bytes to send; both stay 0 when
  // unsatisfiable.
  std::uint64_t first = 0, length = 0;
  bool unsatisfiable = false;
};
std::optional<ByteRange> ParseRange(std::string_view header, std::uint64_t size) {
  // A list of ranges (any comma) is ignored as a whole, so the answer is the full file with 200.
  if (!header.starts_with("bytes=") || header.find(',') != std::string_view::npos) {
    return std::nullopt;
  }
  header.remove_prefix(6);
  const std::size_t dash = header.find('-');
  if (dash == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view from = header.substr(0, dash), to = header.substr(dash + 1);
  ByteRange range;
  // Suffix form "-N" asks for the last N bytes. For 1000 bytes, "bytes=-200" gives first 800 and
  // length 200, and "bytes=-5000" gives the whole file.
  if (from.empty()) {
    const std::optional<std::uint64_t> suffix = Decimal(to);
    if (!suffix) {
      return std::nullopt;
    }
    // A zero suffix asks for no byte, and an empty file has none to give.
    if (*suffix == 0 || size == 0) {
      range.unsatisfiable = true;
      return range;
    }
    range.length = std::min(*suffix, size);
    range.first = size - range.length;
    return range;
  }
  const std::optional<std::uint64_t> first = Decimal(from);
  // An open end "N-" runs to the last byte. size - 1 wraps for an empty file, but first >= size
  // then marks the range unsatisfiable before last is used.
  const std::optional<std::uint64_t> last = to.empty() ? std::optional(size - 1) : Decimal(to);
  // A reversed range such as "500-100" is ignored, not refused.
  if (!first || !last || (!to.empty() && *last < *first)) {
    return std::nullopt;
  }
  // A start at or past the end, such as "bytes=1000-" for 1000 bytes, leads to a 416 in
  // AnswerFile.
  if (*first >= size) {
    range.unsatisfiable = true;
    return range;
  }
  range.first = *first;
  // The end is clipped to the file: "bytes=900-2000" of 1000 bytes gives first 900 and length 100.
  range.length = std::min(*last, size - 1) - *first + 1;
  return range;
}

// A body of bytes [offset, offset + length) of an open file, read in pieces
// as the socket takes them.
struct FileRangeBody {
  // file keeps the descriptor open as long as the response holds it; offset and length pick the
  // bytes.
  struct value_type {
    std::shared_ptr<const ServedFile> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  static std::uint64_t size(const value_type& body) { return body.length; }

  class writer {
   public:
    using const_buffers_type = asio::const_buffer;
    // The header goes unused; the writer starts at offset with length bytes left to send.
    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& body)
        : body_(body), next_(body.offset), remain_(body.length) {}
    void init(beast::error_code& ec) { ec = {}; }
    // Each call reads up to 64 KiB at next_ and returns it with a flag that tells the serializer
    // whether more follows. It returns none once remain_ is 0.
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (remain_ == 0) {
        return boost::none;
      }
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, sizeof buffer_));
      ssize_t got = 0;
      // pread reads at an explicit offset, so the descriptor's own file position is never moved; a
      // read that a signal interrupts is retried.
      do {
        got = ::pread(body_.file->fd, buffer_, want, static_cast<off_t>(next_));
      } while (got < 0 && errno == EINTR);
      if (got <= 0) {
        // A file cut short while it is sent: the connection ends, the
        // client sees fewer bytes than announced.
        ec = got < 0 ? beast::error_code(errno, boost::system::system_category())
                     : beast::error_code(EIO, boost::system::system_category());
        return boost::none;
      }
      next_ += static_cast<std::uint64_t>(got);
      remain_ -= static_cast<std::uint64_t>(got);
      // remain_ > 0 is the more flag, so the last piece tells the serializer the body is complete.
      return {{const_buffers_type(buffer_, static_cast<std::size_t>(got)), remain_ > 0}};
    }

   private:
    // A reference into the response's body. It stays valid because WriteSome's handlers keep both
    // the response and the serializer that holds this writer.
    const value_type& body_;
    std::uint64_t next_;
    std::uint64_t remain_;
    // Each piece is read into the writer itself, so every file being sent holds 64 KiB here.
    char buffer_[64 * 1024];
  };
};

// The bytes of request bodies held at once, over all connections.
class BodyBudget {
 public:
  // total is the most bytes of request bodies that all sessions together may reserve.
  explicit BodyBudget(std::size_t total) : total_(total) {}
  // Reserves bytes only if used + bytes stays within total. The test is written as used > total_ -
  // bytes so the sum cannot overflow: with total 10, used 7 and bytes 4, it refuses because 7 > 6.
  // A failed compare_exchange_weak reloads used and the test runs again, so two sessions cannot
  // both take the last bytes.
  bool Take(std::size_t bytes) {
    std::size_t used = used_.load();
    do {
      if (bytes > total_ || used > total_ - bytes) {
        return false;
      }
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
  }
  // Must get back exactly what Take granted; ReleaseBody does this once per request by zeroing
  // reserved_.
  void Give(std::size_t bytes) { used_ -= bytes; }

 private:
  const std::size_t total_;
  std::atomic<std::size_t> used_{0};
};

class Session;

// What every connection shares: the answers, the limits, the log, the
// connections open per client address, the workers that run the answers.
struct Shared {
  // limits is copied into the member, so every Session's Limits() refers to this copy and not the
  // caller's.
  Shared(ServiceApi& api, const ServerLimits& limits, std::ostream& err, asio::io_context& io)
      : api(api),
        limits(limits),
        err(err),
        io(io),
        budget(limits.bodyBudgetBytes),
        answers(WorkerCount(api)),
        batches(WorkerCount(api)) {}

  ServiceApi& api;
  const ServerLimits limits;
  std::ostream& err;
  asio::io_context& io;
  BodyBudget budget;
  // An answer may wait for a model thread: it runs on a worker, never on the
  // threads that move bytes. One worker per model thread: more would only
  // wait for a model thread, and each request would become a hand-over
  // between sleeping threads. Requests with a body (a batch of places, which
  // may run for seconds and yields its model thread now and then) have
  // workers of their own, so a click, a health check or the metrics never
  // queue behind a whole batch.
  static std::size_t WorkerCount(const ServiceApi& api) {
    // A computeThreads of 0 or below still gives one worker per pool.
    return static_cast<std::size_t>(std::max(1, api.Settings().computeThreads));
  }
  asio::thread_pool answers;
  asio::thread_pool batches;
  // Set by the stop handler under connectionsMutex; Admit, WaitForRequest, Answer and the Listener
  // read it.
  std::atomic<bool> stopping{false};

  // Whole lines, never interleaved with the libraries' messages.
  void Log(const std::string& line) { WriteLogLine(err, line); }

  // Guards open, perAddress, sessions and lingering, which the accept path, Session construction
  // and destruction, Lingering and the stop handler all change.
  std::mutex connectionsMutex;
  // Sessions admitted and not yet destroyed, checked against limits.connections.
  int open = 0;
  std::map<std::string, int> perAddress;
  // Each Session adds itself when constructed and removes itself in its destructor, so the set
  // holds only live objects; the stop handler still locks weak_from_this before using one.
  std::set<Session*> sessions;
  // Lingering connections now draining, kept at most 256 by RefuseConnection.
  int lingering = 0;

  // Why a new connection from `address` is refused; empty when it is taken.
  std::string Admit(const std::string& address) {
    const std::lock_guard lock(connectionsMutex);
    if (stopping) {
      return "the service is stopping";
    }
    if (open >= limits.connections) {
      return "every connection is taken";
    }
    // operator[] creates an entry at 0 for a new address, so a refusal with a per-address limit of
    // 0 or below erases that empty entry again.
    int& mine = perAddress[address];
    if (mine >= limits.connectionsPerAddress) {
      if (mine == 0) {
        perAddress.erase(address);
      }
      return "this address has every connection it may have";
    }
    // Each success here is undone once by Leave, which the Session destructor calls.
    ++mine;
    ++open;
    return {};
  }
  void Leave(const std::string& address) {
    const std::lock_guard lock(connectionsMutex);
    --open;
    // An address is dropped at 0, so the map holds only addresses with open connections.
    if (--perAddress[address] <= 0) {
      perAddress.erase(address);
    }
  }
};

// Converts without copying, so the viewed text must outlive the result.
std::string_view View(beast::string_view text) {
  return {text.data(), text.size()};
}

bool IsTimeout(const beast::error_code& ec) {
  return ec == beast::error::timeout;
}

// One client connection: requests read one after the other, each answered
// before the next is read.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The caller must have counted the connection with Shared::Admit first, because the destructor
  // calls Leave for it.
  Session(Shared& shared, tcp::socket socket, std::string address)
      : shared_(shared), stream_(std::move(socket)), address_(std::move(address)) {
    const std::lock_guard lock(shared_.connectionsMutex);
    shared_.sessions.insert(this);
  }
  ~Session() {
    // Gives back any body bytes still reserved by a session that ended during a request.
    ReleaseBody();
    {
      const std::lock_guard lock(shared_.connectionsMutex);
      shared_.sessions.erase(this);
    }
    shared_.Leave(address_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Start() {
    // The first read runs on the connection's strand, the executor on which every later handler of
    // this session runs.
    asio::dispatch(stream_.get_executor(),
                   [self = shared_from_this()] { self->WaitForRequest(true); });
  }

  // The service stops: a connection between requests closes now; one whose
  // request runs closes after its answer.
  void Stop() {
    // Posted to the strand, so busy_ is read where Dispatch and WriteSome change it. A busy
    // session sees stopping in Answer and closes after its answer.
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->busy_) {
        self->Close();
      }
    });
  }

 private:
  const ServerLimits& Limits() const { return shared_.limits; }

  void WaitForRequest(bool first) {
    // A session whose answer ends after the stop closes instead of reading again, and so does one
    // created after the stop began.
    if (shared_.stopping) {
      return Close();
    }
    // A Beast parser handles one message, so each request gets a fresh one with the header and
    // body limits applied.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(Limits().maxHeaderBytes));
    // A body over this limit surfaces as http::error::body_limit, which TooLarge answers with 413.
    parser_->body_limit(shared_.api.Settings().maxBodyBytes);
    // counter_ and fed_ restart, so the place count of one request never carries into the next.
    counter_ = PlaceCounter();
    fed_ = 0;
    // Bytes left in buffer_ belong to a pipelined request that has already begun, so its header
    // deadline starts at once.
    if (first || buffer_.size() > 0) {
      // The whole head within the deadline from the connection's start (or
      // from the first byte of a later request), however it trickles in.
      stream_.expires_after(std::chrono::seconds(Limits().headerTimeoutSeconds));
      return ReadHeader();
    }
    // Between requests the idle limit applies, until the first byte of the next request arrives.
    stream_.expires_after(std::chrono::seconds(Limits().idleSeconds));
    // A plain read of up to 4096 bytes into buffer_; async_read_header then parses from what the
    // buffer holds.
    stream_.async_read_some(
        buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
          if (ec) {
            return self->Close();  // idle too long, or the client went
          }
          self->buffer_.commit(n);
          self->stream_.expires_after(std::chrono::seconds(self->Limits().headerTimeoutSeconds));
          self->ReadHeader();
        });
  }

  void ReadHeader() {
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    // start_ is taken when the head has been read, so the logged time covers body, answer and
    // writing but not the wait for the head.
    start_ = Clock::now();
    // A client that closed or reset, or a read cancelled by Close, ends quietly with no answer and
    // no access line.
    if (ec == http::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
      return Close();
    }
    if (ec == http::error::header_limit) {
      return Refuse(431, "headers too large",
                    "the request line and headers are larger than " +
                        std::to_string(Limits().maxHeaderBytes) + " bytes");
    }
    // No body has been read yet, so a body_limit error here comes from the length declared in the
    // head.
    if (ec == http::error::body_limit) {
      return TooLarge();
    }
    if (IsTimeout(ec)) {
      return TimedOut("headers");
    }
    if (ec) {
      return Refuse(400, "bad request", "the request could not be read: " + ec.message());
    }
    const auto& request = parser_->get();
    // The parser limits the head's bytes but not its number of fields, so the fields are counted
    // here.
    if (std::distance(request.begin(), request.end()) > Limits().maxHeaders) {
      return Refuse(
          431, "headers too large",
          "the request has more than " + std::to_string(Limits().maxHeaders) + " header fields");
    }
    // With no body, such as a GET or a Content-Length of 0, the request goes straight to the API.
    if (parser_->is_done()) {
      return Dispatch();
    }
    // A body: its share of the budget first, the whole of a declared
    // length, the most a body may have when it comes in chunks.
    const std::size_t wanted = parser_->content_length()
                                   ? static_cast<std::size_t>(*parser_->content_length())
                                   : shared_.api.Settings().maxBodyBytes;
    // Refused when the budget cannot hold the whole amount; the 503 carries Retry-After: 1 and,
    // like every Refuse, closes the connection.
    if (!shared_.budget.Take(wanted)) {
      return Refuse(503, "busy", "the service holds as many request bodies as it may; try again",
                    {{"Retry-After", "1"}});
    }
    // Recorded so that ReleaseBody returns exactly this amount after the answer, on a refusal or
    // in the destructor.
    reserved_ = wanted;
    try {
      // The target is parsed only to decide whether places are counted; a bad target is left for
      // the API to answer.
      const RequestTarget target = ParseRequestTarget(std::string(request.target()));
      counting_ = request.method() == http::verb::post && target.segments.size() == 2 &&
                  target.segments[0] == "v1" && target.segments[1] == "requests";
    } catch (const std::exception&) {
      counting_ = false;  // the answer says what is wrong with the target
    }
    // One deadline for the whole body: ReadBody does not renew it, so all of the body must arrive
    // within readTimeoutSeconds.
    stream_.expires_after(std::chrono::seconds(Limits().readTimeoutSeconds));
    // A client waiting for permission gets an interim 100 Continue, written as raw bytes, and the
    // body is read only after it has been sent.
    if (beast::iequals(request[http::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) {
                                   return self->Close();
                                 }
                                 self->ReadBody();
                               });
    }
    ReadBody();
  }

  void ReadBody() {
    // Reads what has arrived into the parser; OnBody calls this again until the parser is done.
    http::async_read_some(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnBody(ec); });
  }

  void OnBody(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      return TooLarge();
    }
    if (IsTimeout(ec)) {
      return TimedOut("body");
    }
    if (ec == http::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
      return Close();
    }
    if (ec) {
      return Refuse(400, "bad request", "the request's body could not be read: " + ec.message());
    }
    // Only POST /v1/requests is counted, and only the bytes added since the last read are fed, so
    // the body is scanned once however many reads it takes.
    if (counting_) {
      const std::string& body = parser_->get().body();
      const std::size_t limit = static_cast<std::size_t>(shared_.api.Settings().maxPlaces);
      // The min keeps substr within the body's size.
      const bool within =
          counter_.Feed(std::string_view(body).substr(std::min(fed_, body.size())), limit);
      fed_ = body.size();
      // A batch over maxPlaces is refused while it arrives, without reading or holding the rest;
      // the JSON pointer names /Locations.
      if (!within) {
        // Set so that the metrics and the access log count this refusal under its route rather
        // than unknown.
        route_ = "/v1/requests";
        return Refuse(413, "too many places",
                      "the request has more than " + std::to_string(limit) +
                          " places; this service answers at most " + std::to_string(limit) +
                          " in one request",
                      {}, "/Locations");
      }
    }
    if (!parser_->is_done()) {
      return ReadBody();
    }
    Dispatch();
  }

  // The deadline closed the connection: no answer can be sent; the log
  // says whose request it was.
  void TimedOut(const char* part) {
    // Counted as 408 under unknown with zero duration and zero places, though nothing is written
    // to the client.
    shared_.api.Metrics().Record("unknown", 408, 0, 0);
    shared_.Log(EventLogLine("timeout", {{"address", address_}, {"waiting_for", part}}));
    Close();
  }

  void TooLarge() {
    Refuse(413, "too large",
           "the body is larger than " + std::to_string(shared_.api.Settings().maxBodyBytes) +
               " bytes");
  }

  // Zeroing reserved_ makes repeated calls harmless, so Refuse, the answer and the destructor may
  // all call it.
  void ReleaseBody() {
    if (reserved_ > 0) {
      shared_.budget.Give(reserved_);
      reserved_ = 0;
    }
  }

  void Dispatch() {
    // busy_ tells Stop to let the answer finish instead of closing now.
    busy_ = true;
    // The answer may wait long for a model thread, and no deadline may close the connection
    // meanwhile.
    stream_.expires_never();
    auto& request = parser_->get();
    auto api = std::make_shared<ApiRequest>();
    api->method = std::string(request.method_string());
    api->target = std::string(request.target());
    // The body moves out of the parser. The parser stays, because Answer still reads the method,
    // version and keep-alive from it.
    api->body = std::move(request.body());
    api->authorization = std::string(request[http::field::authorization]);
    for (const auto& field : request) {
      api->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    api->client = address_;
    api->openFiles = true;
    // method_ and headers_ keep the copies that LogRequest uses after the answer is written.
    method_ = api->method;
    headers_ = api->headers;
    // Every POST goes to the batch pool and every other method to the answer pool.
    const bool batch = request.method() == http::verb::post;
    // The work guard keeps io.run from returning while the answer is computed off the I/O threads,
    // so the reply posted back always has a running loop.
    asio::post(batch ? shared_.batches : shared_.answers,
               [self = shared_from_this(), api, work = asio::make_work_guard(shared_.io)] {
                 // inFlight counts only the time spent inside Handle.
                 ++self->shared_.api.inFlight;
                 ApiReply reply = self->shared_.api.Handle(*api);
                 --self->shared_.api.inFlight;
                 // The request body is freed on the worker before the reply travels back.
                 api->body = std::string();
                 auto answer = std::make_shared<ApiReply>(std::move(reply));
                 // Back on the session's strand, the budget is returned and the reply's route,
                 // places and id are kept for the log before writing starts.
                 asio::post(self->stream_.get_executor(), [self, answer] {
                   self->ReleaseBody();
                   self->route_ = answer->route;
                   self->places_ = answer->places;
                   self->requestId_ = answer->requestId;
                   self->Answer(*answer, false);
                 });
               });
  }

  // Answers with an error the transport finds itself, then closes: the rest
  // of the request is not read.
  void Refuse(int status, const std::string& error, const std::string& detail,
              std::vector<std::pair<std::string, std::string>> headers = {},
              const std::string& pointer = {}) {
    ReleaseBody();  // the rest of the body is never read
    ApiError failure(status, error, detail, {}, pointer);
    for (auto& [name, value] : headers) {
      failure.WithHeader(std::move(name), std::move(value));
    }
    // A refusal can come before Dispatch copied the method, so it is taken from the parser when
    // one exists.
    if (method_.empty() && parser_) {
      method_ = std::string(parser_->get().method_string());
    }
    // Refusals before routing are logged and counted under unknown.
    if (route_.empty()) {
      route_ = "unknown";
    }
    // close is true because the unread rest of the request could not be told apart from a next
    // request.
    Answer(ErrorReply(failure), true);
  }

  void Answer(const ApiReply& reply, bool close) {
    const auto& request = parser_->get();
    // HEAD gets the headers of the full answer without its body.
    const bool head = request.method() == http::verb::head;
    // The connection also closes when the service is stopping or the request does not keep the
    // connection alive.
    close = close || shared_.stopping || !request.keep_alive();
    // Used by both response kinds; the reply's own headers are set afterwards, so they replace the
    // content type or nosniff when they name them.
    auto common = [&](auto& response) {
      response.set(http::field::content_type, reply.contentType);
      // Browsers take every answer as the type it names, never as a guess.
      response.set("X-Content-Type-Options", "nosniff");
      for (const auto& [name, value] : reply.headers) {
        response.set(name, value);
      }
      response.keep_alive(!close);
    };
    status_ = reply.status;
    // A file is streamed only with status 200; any other status answers with the body text.
    if (reply.file && reply.status == 200) {
      return AnswerFile(reply, close, head, common);
    }
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(request.version());
    response->result(static_cast<unsigned>(reply.status));
    common(*response);
    // For HEAD the length is set by hand, so it still gives the size of the body that is not sent.
    if (head) {
      response->content_length(reply.body.size());
    } else {
      response->body() = reply.body;
      response->prepare_payload();
    }
    Write(response, close);
  }

  template <typename Common>
  void AnswerFile(const ApiReply& reply, bool close, bool head, Common& common) {
    const auto& request = parser_->get();
    const ServedFile& file = *reply.file;
    // Both validators come from the same file record that the body is read from.
    const std::string tag = EntityTag(file);
    const std::string modified = HttpDate(file.modifiedSeconds);
    bool notModified = false;
    // If-None-Match, when present, decides alone; If-Modified-Since is read only without it and is
    // compared in whole seconds.
    if (request.count(http::field::if_none_match) > 0) {
      notModified = TagListMatches(View(request[http::field::if_none_match]), tag);
    } else if (const auto since = ParseHttpDate(View(request[http::field::if_modified_since]))) {
      notModified = file.modifiedSeconds <= *since;
    }
    std::optional<ByteRange> range;
    // A range is used only for an answer with a body and only when If-Range is absent or names the
    // current tag or date exactly; otherwise the whole file goes out with 200.
    if (!notModified && request.count(http::field::range) > 0) {
      const std::string_view condition = View(request[http::field::if_range]);
      if (condition.empty() || condition == tag || condition == modified) {
        range = ParseRange(View(request[http::field::range]), file.size);
      }
    }
    auto response = std::make_shared<http::response<FileRangeBody>>();
    response->version(request.version());
    common(*response);
    response->set(http::field::etag, tag);
    response->set(http::field::last_modified, modified);
    response->set(http::field::accept_ranges, "bytes");
    FileRangeBody::value_type& body = response->body();
    body.file = reply.file;
    // A 304 sends no body: body.length stays 0 and the content type is removed.
    if (notModified) {
      status_ = 304;
      response->result(http::status::not_modified);
      response->erase(http::field::content_type);
    } else if (range && range->unsatisfiable) {
      status_ = 416;
      response->result(http::status::range_not_satisfiable);
      response->set(http::field::content_range, "bytes */" + std::to_string(file.size));
      response->content_length(0);
    } else {
      body.offset = range ? range->first : 0;
      body.length = range ? range->length : file.size;
      status_ = range ? 206 : 200;
      response->result(range ? http::status::partial_content : http::status::ok);
      if (range) {
        // For offset 800 and length 200 of a 1000-byte file the header reads "bytes 800-999/1000".
        response->set(http::field::content_range,
                      "bytes " + std::to_string(body.offset) + "-" +
                          std::to_string(body.offset + body.length - 1) + "/" +
                          std::to_string(file.size));
      }
      response->content_length(body.length);
      // HEAD keeps the Content-Length of the full answer, but a body length of 0 means the writer
      // reads nothing.
      if (head) {
        body.length = 0;
      }
    }
    Write(response, close);
  }

  // Writes piece by piece: a client must keep taking the answer, a pause of
  // the read timeout ends the connection.
  template <typename Body>
  void Write(std::shared_ptr<http::response<Body>> response, bool close) {
    // The serializer refers to the response, so every WriteSome handler holds both until the last
    // piece is written.
    auto serializer = std::make_shared<http::response_serializer<Body>>(*response);
    WriteSome(std::move(response), std::move(serializer), close);
  }

  template <typename Body>
  void WriteSome(std::shared_ptr<http::response<Body>> response,
                 std::shared_ptr<http::response_serializer<Body>> serializer, bool close) {
    // Renewed for each piece rather than set once, so a large answer is not bound by one timeout.
    stream_.expires_after(std::chrono::seconds(Limits().readTimeoutSeconds));
    http::async_write_some(stream_, *serializer,
                           [self = shared_from_this(), response, serializer, close](
                               beast::error_code ec, std::size_t) {
                             // A failed write is logged as cut off and the connection is closed,
                             // and no further request is read.
                             if (ec) {
                               self->LogRequest(true);
                               return self->Close();
                             }
                             if (!serializer->is_done()) {
                               return self->WriteSome(response, serializer, close);
                             }
                             self->LogRequest(false);
                             // busy_ is cleared before the next read, so from now on a Stop closes
                             // the connection at once.
                             self->busy_ = false;
                             if (close) {
                               return self->Linger();
                             }
                             // The per-request log fields are cleared so the next request's line
                             // does not inherit them.
                             self->method_.clear();
                             self->route_.clear();
                             self->places_ = 0;
                             self->headers_.clear();
                             self->requestId_.clear();
                             self->WaitForRequest(false);
                           });
  }

  void LogRequest(bool cut) {
    // Measured from the moment OnHeader ran.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
    const std::string route = route_.empty() ? "unknown" : route_;
    shared_.api.Metrics().Record(route, status_, static_cast<double>(micros) / 1e6, places_);
    // Request and reply are built only from the fields kept on the session for this request, which
    // are what AccessLogLine receives.
    ApiRequest asked;
    asked.method = method_;
    asked.headers = headers_;
    asked.client = address_;
    ApiReply reply;
    reply.status = status_;
    reply.route = route;
    reply.places = places_;
    reply.requestId = requestId_;
    std::string forwardedFor;
    // X-Forwarded-For enters the log only when the settings trust a proxy in front.
    if (shared_.api.Settings().trustProxy) {
      if (const std::string* header = asked.Header("X-Forwarded-For")) {
        forwardedFor = *header;
      }
    }
    std::string line = AccessLogLine(asked, reply, micros, forwardedFor);
    // Only a line that ends in "}\n" gets the cut_off field, inserted just before that brace.
    if (cut && line.size() >= 2 && line.ends_with("}\n")) {
      line.insert(line.size() - 2, ",\"cut_off\":true");
    }
    shared_.Log(line);
  }

  // After an answer that ends the connection: no more is sent, what the
  // client still sends is read and dropped for a moment, so that closing
  // does not reset the connection before the client has read the answer.
  void Linger() {
    beast::error_code ignored;
    // Shutting down the sending side tells the client that the answer is complete, while its bytes
    // can still be read.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Two seconds at most; Drain's read then fails with a timeout and Close runs.
    stream_.expires_after(std::chrono::seconds(2));
    Drain();
  }
  void Drain() {
    // Each read's bytes are dropped; any error, the client's own close included, ends the drain.
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                return self->Close();
                              }
                              self->Drain();
                            });
  }

  void Close() {
    beast::error_code ignored;
    // Pending reads and writes end with operation_aborted, and the Session is freed when the last
    // handler holding it returns.
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  Shared& shared_;
  beast::tcp_stream stream_;
  const std::string address_;
  // Bytes read beyond one request stay here as the start of the next.
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  PlaceCounter counter_;
  // The bytes of the body that counter_ has already been fed.
  std::size_t fed_ = 0;
  bool counting_ = false;
  // The bytes taken from BodyBudget for the current request, 0 when none are held.
  std::size_t reserved_ = 0;
  bool busy_ = false;
  Clock::time_point start_ = Clock::now();
  // For the access log: the request's headers and the id its answer carries.
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string requestId_;
  std::string method_;
  std::string route_;
  // The status actually sent, which AnswerFile may turn into 304, 416 or 206.
  int status_ = 0;
  int places_ = 0;
  char drain_[4096];
};

// A refused connection read and dropped for a second before it closes.
class Lingering : public std::enable_shared_from_this<Lingering> {
 public:
  // timer_ uses the socket's executor, the strand on which the connection was accepted.
  Lingering(Shared& shared, tcp::socket socket)
      : shared_(shared), socket_(std::move(socket)), timer_(socket_.get_executor()) {}
  // Balances the ++lingering that RefuseConnection does before constructing this object.
  ~Lingering() {
    const std::lock_guard lock(shared_.connectionsMutex);
    --shared_.lingering;
  }
  Lingering(const Lingering&) = delete;
  Lingering& operator=(const Lingering&) = delete;

  void Start() {
    // After one second the socket is closed whatever the client does, which ends the pending read.
    timer_.expires_after(std::chrono::seconds(1));
    timer_.async_wait([self = shared_from_this()](beast::error_code) {
      beast::error_code ignored;
      self->socket_.close(ignored);
    });
    Drain();
  }

 private:
  void Drain() {
    socket_.async_read_some(asio::buffer(bytes_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              // An error, whether the client closed or the timer closed the
                              // socket, cancels the timer. Both handlers hold the object, so it is
                              // freed once both have run.
                              if (ec) {
                                self->timer_.cancel();
                                return;
                              }
                              self->Drain();
                            });
  }

  Shared& shared_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  char bytes_[4096];
};

// Answers a connection over the limits at once, without reading its request.
void RefuseConnection(Shared& shared, tcp::socket socket, const std::string& address,
                      const std::string& why) {
  // The body is the same error JSON that sessions send, built here for the 503.
  const ApiReply reply =
      ErrorReply(ApiError(503, "busy", why + "; try again later").WithHeader("Retry-After", "1"));
  // Written as raw text, since a refused connection gets neither a parser nor a session.
  const std::string text =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + reply.contentType +
      "\r\nX-Content-Type-Options: nosniff\r\nRetry-After: 1\r\n"
      "Connection: close\r\nContent-Length: " +
      std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
  beast::error_code ec;
  // A single non-blocking write, so the accept loop never waits on a refused client.
  socket.non_blocking(true, ec);
  socket.write_some(asio::buffer(text), ec);
  // Counted as 503 under unknown, with no duration and no places.
  shared.api.Metrics().Record("unknown", 503, 0, 0);
  shared.Log(EventLogLine("refused", {{"address", address}, {"reason", why}}));
  socket.shutdown(tcp::socket::shutdown_send, ec);
  // Closed with the request unread, the connection would be reset and the
  // answer lost: a moment to read and drop it, unless too many wait so.
  {
    const std::lock_guard lock(shared.connectionsMutex);
    // Beyond 256 draining connections the socket is simply closed when it leaves this scope.
    if (shared.lingering >= 256) {
      return;
    }
    ++shared.lingering;
  }
  std::make_shared<Lingering>(shared, std::move(socket))->Start();
}

class Listener {
 public:
  Listener(Shared& shared, tcp::acceptor& acceptor)
      : shared_(shared), acceptor_(acceptor), retry_(shared.io) {}

  void Accept() {
    // Each connection gets a strand of its own, so its handlers never run at once even with two
    // I/O threads.
    acceptor_.async_accept(asio::make_strand(shared_.io),
                           [this](beast::error_code ec, tcp::socket socket) {
                             // operation_aborted comes from Stop closing the acceptor, and no new
                             // accept is started after it.
                             if (ec == asio::error::operation_aborted || shared_.stopping) {
                               return;
                             }
                             if (ec) {
                               // Out of descriptors, most likely: a moment's rest.
                               retry_.expires_after(std::chrono::milliseconds(100));
                               // Captures this, so the Listener must outlive io.run, as it does on
                               // RunHttpServer's stack; Stop cancels this timer.
                               retry_.async_wait([this](beast::error_code) {
                                 if (!shared_.stopping) {
                                   Accept();
                                 }
                               });
                               return;
                             }
                             Take(std::move(socket));
                             // The next accept starts only after this connection has been admitted
                             // or refused.
                             Accept();
                           });
  }

  void Stop() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  }

 private:
  void Take(tcp::socket socket) {
    beast::error_code ec;
    // A peer that is already gone has no endpoint, and its socket simply closes.
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) {
      return;
    }
    // Turns off small-packet coalescing, since answers are written in pieces that should leave at
    // once.
    socket.set_option(tcp::no_delay(true), ec);
    const std::string address = peer.address().to_string();
    const std::string why = shared_.Admit(address);
    if (!why.empty()) {
      return RefuseConnection(shared_, std::move(socket), address, why);
    }
    // Admit counted this connection, and the Session's destructor calls Leave for it.
    std::make_shared<Session>(shared_, std::move(socket), address)->Start();
  }

  Shared& shared_;
  tcp::acceptor& acceptor_;
  asio::steady_timer retry_;
};

}  // namespace

ListenAddress ParseListenAddress(const std::string& text) {
  ListenAddress address;
  std::string host;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // The bracket must be followed by a colon: "[::1]" is refused here, and "[::1]:" fails the
    // port check below with an empty port.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      throw std::invalid_argument("\"" + text + "\" is not [ADDRESS]:PORT");
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    // More than one colon outside brackets is a bare IPv6 address, refused so that its last group
    // is not taken for a port.
    if (colon == std::string::npos || text.find(':') != colon) {
      throw std::invalid_argument("\"" + text + "\" is not ADDRESS:PORT");
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  int number = -1;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  // Port 0 passes; the system then picks a free port, and RunHttpServer prints the one it got.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || number < 0 ||
      number > 65535) {
    throw std::invalid_argument("\"" + port + "\" is not a port number 0..65535");
  }
  if (host.empty()) {
    host = "127.0.0.1";
  }
  unsigned char bytes[16];
  // Only literal addresses and localhost pass; host names are never resolved.
  if (host != "localhost" && inet_pton(AF_INET, host.c_str(), bytes) != 1 &&
      inet_pton(AF_INET6, host.c_str(), bytes) != 1) {
    throw std::invalid_argument("\"" + host + "\" is not an IP address");
  }
  address.host = host;
  address.port = number;
  return address;
}

// Every 127.x.x.x address and exactly ::1 count; other IPv6 forms, IPv4-mapped ones included, do
// not.
bool IsLoopback(const std::string& host) {
  if (host == "localhost") {
    return true;
  }
  unsigned char bytes[16] = {};
  if (inet_pton(AF_INET, host.c_str(), bytes) == 1) {
    return bytes[0] == 127;
  }
  if (inet_pton(AF_INET6, host.c_str(), bytes) == 1) {
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::equal(bytes, bytes + 16, loopback);
  }
  return false;
}

int RunHttpServer(ServiceApi& api, const ListenAddress& address, const ServerLimits& limits,
                  std::ostream& out, std::ostream& err) {
  // The signals go to a thread of their own, which stops the server; every
  // other thread (started after this) has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that goes away mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);

  // The concurrency hint matches the two threads that run the loop.
  asio::io_context io(2);
  tcp::acceptor acceptor(io);
  beast::error_code ec;
  // localhost binds the IPv4 loopback only.
  const asio::ip::address ip =
      asio::ip::make_address(address.host == "localhost" ? "127.0.0.1" : address.host, ec);
  // Each step runs only when the ones before it succeeded, so ec holds the first error.
  if (!ec) {
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(address.port));
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
      // reuse_address lets a restart bind while connections of an earlier process still linger in
      // TIME_WAIT.
      acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
      acceptor.bind(endpoint, ec);
    }
    if (!ec) {
      acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
  }
  if (ec) {
    WriteLogLine(
        err, EventLogLine("error",
                          {{"message", "xylor serve: cannot listen on " + address.host + ":" +
                                           std::to_string(address.port) + ": " + ec.message()}}));
    // No thread has been started yet, so returning leaves none behind.
    return 1;
  }
  // The port as bound, which differs from address.port when that was 0.
  const int port = acceptor.local_endpoint(ec).port();
  // An IPv6 host needs brackets inside a URL.
  const std::string shownHost =
      address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  out << "xylor serve: listening on http://" << shownHost << ":" << port << "/" << std::endl;

  // Shared and the Listener stay on this stack until the end, which every handler that captures
  // them by reference relies on.
  Shared shared(api, limits, err, io);
  Listener listener(shared, acceptor);
  listener.Accept();

  std::atomic<bool> finished{false};
  // Polls for a signal in 200 ms steps, so it also returns once finished is set.
  std::thread stopper([&] {
    const timespec wait{0, 200'000'000};
    while (!finished.load()) {
      siginfo_t info;
      if (sigtimedwait(&stopSignals, &info, &wait) > 0) {
        shared.Log(EventLogLine("stopping", {{"signal", std::to_string(info.si_signo)}}));
        // The stop itself runs on the I/O loop rather than in this thread.
        asio::post(io, [&] {
          std::vector<std::shared_ptr<Session>> open;
          {
            const std::lock_guard lock(shared.connectionsMutex);
            // After this, Admit refuses every new connection, and any session created later sees
            // stopping in WaitForRequest and closes.
            shared.stopping = true;
            for (Session* session : shared.sessions) {
              // A session whose last owner has let go but whose destructor has not yet removed it
              // yields nothing here and is skipped.
              if (std::shared_ptr<Session> alive = session->weak_from_this().lock()) {
                open.push_back(std::move(alive));
              }
            }
          }
          listener.Stop();
          for (const auto& session : open) {
            session->Stop();
          }
        });
        // Only one signal is handled; a later one stays pending, as every thread blocks it.
        return;
      }
    }
  });
  // Two threads move the bytes of every connection; the answers run on the
  // workers.
  std::thread second([&io] { io.run(); });
  // Returns when no work is left: the acceptor closed, every session and lingering connection
  // gone, and no worker holding a work guard.
  io.run();
  second.join();
  // Tells the stopper to return if no signal has arrived.
  finished = true;
  stopper.join();
  // Every task posted to the pools held a work guard on io, so their answers have been computed by
  // the time io.run has returned.
  shared.answers.join();
  shared.batches.join();
  // The log stays JSON lines to its end.
  shared.Log(EventLogLine("stopped"));
  return 0;
}

}  // namespace xylor
