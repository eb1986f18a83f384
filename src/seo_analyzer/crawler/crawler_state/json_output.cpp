/*
 * Writes the "json-files" report. On a page's first write, `write_page_json` picks the report
 * folder once, under the lock of `json_output_dir`, and prepares it with "pages" and an index that
 * opens the array. Each page then gets a file under "pages/", named by a stem from `report_files`,
 * and an entry in index.json. The append reads the file backward from its end past white space and
 * past a closing "]" to find where the last entry ends, then overwrites from there, so the array
 * is closed again after every page. The folder must be prepared before the first append, because
 * the append does not create the index.
 */
#include "seo_analyzer/crawler/crawler_state/json_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "seo_analyzer/crawler/crawler_state/state.h"
#include "seo_analyzer/log.h"
#include "seo_analyzer/page/formatters/json.h"
#include "seo_analyzer/page/page.h"
#include "seo_analyzer/utils/platform/files.h"
#include "seo_analyzer/utils/platform/local_time.h"

namespace quenlow::seo_analyzer {

namespace {

// File and folder names inside the report folder.
constexpr const char* INDEX_NAME = "index.json";
constexpr const char* PAGES_NAME = "pages";

// The four characters JSON counts as white space.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// One byte of the index file together with its offset.
struct Byte {
  off_t offset;
  char value;
};

// The last byte before `end` that is not JSON white space, or none.
Result<std::optional<Byte>> last_non_space(int fd, off_t end) {
  // The file is read backward in blocks of 512 bytes. With end = 1300 the blocks are [788,1300),
  // then [276,788), then [0,276), and each is scanned from its end.
  char buf[512];
  while (end > 0) {
    const off_t start = std::max<off_t>(0, end - static_cast<off_t>(sizeof buf));
    const auto want = static_cast<std::size_t>(end - start);
    std::size_t got = 0;
    // `pread` may return fewer bytes than asked, so the loop reads until the block is full. A
    // return of 0 before that means the file is shorter than the size taken by `fstat`.
    while (got < want) {
      const ssize_t n = ::pread(fd, buf + got, want - got, start + static_cast<off_t>(got));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error::from_errno();
      }
      if (n == 0) return Error("the index file changed while it was read");
      got += static_cast<std::size_t>(n);
    }
    for (std::size_t i = want; i > 0; --i) {
      if (!is_space(buf[i - 1])) return std::optional<Byte>(Byte{start + static_cast<off_t>(i - 1), buf[i - 1]});
    }
    end = start;
  }
  // The result is none when `end` is 0 or every byte before it is white space.
  return std::optional<Byte>();
}

// The report folder: OUTPUT_DIR when it is set (and not empty and valid
// UTF-8), else the folder the run driver named and announced (kept in
// html_output_dir for both folder formats), else a name of its own.
std::string choose_base_folder(const CrawlerState& state) {
  // Order of precedence: the environment first, then the folder the run driver named, then a
  // generated name.
  if (auto env = utils::json_files_folder_from_env()) return *env;
  if (auto named = state.html_output_dir->copy()) return *named;
  return utils::fallback_report_folder(state.base_domain->copy(), platform::local_now());
}

// Creates the folder with "pages" and an index holding at least "[" LF.
Status prepare_folder(const std::string& base) {
  std::error_code ec;
  // `create_directories` does not fail when the folder already exists, so a folder left by an
  // earlier run is reused.
  std::filesystem::create_directories(base, ec);
  if (ec) return Error::from_error_code(ec);
  std::filesystem::create_directories(base + "/" + PAGES_NAME, ec);
  if (ec) return Error::from_error_code(ec);
  const std::string index = base + "/" + INDEX_NAME;
  // There is no `O_TRUNC`, so an index left by an earlier run keeps its entries.
  platform::UniqueFd fd(::open(index.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return Error::from_errno();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error::from_errno();
  // Only an empty file gets the opening "[" LF. Any other content is left for the append to
  // repair.
  if (st.st_size == 0) {
    if (Status s = platform::write_all(fd.get(), "[\n"); !s) return s;
  }
  return fd.close();
}

}  // namespace

std::string json_index_entry(std::string_view url, std::string_view file_name) {
  // The `replace` handler turns bytes that are not valid UTF-8 into U+FFFD instead of throwing,
  // and non-ASCII text stays unescaped.
  auto quoted = [](std::string_view s) {
    return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  return "  {\"url\": " + quoted(url) + ", \"filename\": " + quoted(file_name) + "}";
}

Status append_json_index_entry(const std::string& index_path, std::string_view entry) {
  // Opened without `O_CREAT`, so an index that does not exist fails here.
  platform::UniqueFd fd(::open(index_path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return Error::from_errno();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error::from_errno();

  auto last = last_non_space(fd.get(), st.st_size);
  if (!last) return last.take_error();

  // The byte the new text follows: the last one before the array's "]".
  std::optional<Byte> anchor = *last;
  // For "[\n  {..}\n]\n", the last byte is "]". The search then steps to the "}" before it, so the
  // new text replaces the old closing.
  if (anchor && anchor->value == ']') {
    auto before = last_non_space(fd.get(), anchor->offset);
    if (!before) return before.take_error();
    anchor = *before;
  }
  const std::string closing = std::string(entry) + "\n]";
  off_t at = st.st_size;
  std::string text;
  if (!anchor) {
    at = 0;  // nothing but white space (and perhaps a "]")
    text = "[\n" + closing;
  } else if (anchor->value == '[' || anchor->value == ',') {
    at = anchor->offset + 1;
    text = "\n" + closing;
  } else if (anchor->value == '}') {
    // For "…}\n]", writing "\n,\n" + entry + "\n]" after the "}" keeps the one-entry-per-line
    // form.
    at = anchor->offset + 1;
    text = "\n,\n" + closing;
  } else {
    text = closing;  // not an index this writer made: appended as it is
  }
  if (Status s = platform::write_all_at(fd.get(), text, at); !s) return s;
  const off_t end = at + static_cast<off_t>(text.size());
  // The new text can end before the old end, for example when white space after the "]" is
  // overwritten. The leftover bytes are then cut off.
  if (end < st.st_size && ::ftruncate(fd.get(), end) != 0) return Error::from_errno();
  return fd.close();
}

Status CrawlerState::write_page_json(const Page& page) const {
  // The lambda runs under the write lock, so only one caller prepares the folder. When preparing
  // fails, `dir` stays unset and the next page tries again.
  auto base = json_output_dir->write([&](std::optional<std::string>& dir) -> Result<std::string> {
    if (dir) return *dir;
    std::string folder = choose_base_folder(*this);
    log::info_text("Initializing JSON output directory structure in: " + folder);
    if (Status st = prepare_folder(folder); !st) return st.take_error();
    log::info_text("JSON output structure initialized at: " + folder);
    dir = folder;
    return folder;
  });
  if (!base) return base.take_error();

  // The stem comes from the name registry that both folder formats share, under its own lock.
  const std::string stem = report_files->write([&](utils::ReportFileNames& names) { return names.assign(page.url); });
  const std::string file_name = stem + ".json";
  const std::string path = *base + "/" + PAGES_NAME + "/" + file_name;
  log::info_text("Writing page JSON file: " + path);
  auto text = formatters::json::to_json(page.to_output());
  if (!text) return text.take_error();
  // The entry is appended only after the page file is written, so a failed page write leaves the
  // index unchanged.
  if (Status st = platform::write_file(path, *text); !st) return st;
  return append_json_index_entry(*base + "/" + INDEX_NAME, json_index_entry(page.url, file_name));
}

}  // namespace quenlow::seo_analyzer
