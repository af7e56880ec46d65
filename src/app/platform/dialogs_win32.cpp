#include "app/platform/dialogs_win32.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdio>

#include <spdlog/spdlog.h>

#include "app/platform/session_end.h"
#include "app/platform/text_win32.h"

namespace corvane::platform {

namespace {

// COM on this thread for the life of the object (the dialogs and the shell
// need a single-threaded apartment); left alone when the thread had one.
struct ComScope {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

template <class T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** put() { return &p; }
  T* operator->() const { return p; }
};

void log_failure(const char* what, HRESULT hr) {
  if (auto log = spdlog::get("corvane")) {
    log->error("Dialogue de fichier indisponible ({}) : {}", what, system_message(static_cast<unsigned long>(hr)));
  }
}

// The type list in the dialog's form; its texts live as long as the list.
struct FileTypes {
  std::vector<std::wstring> texts;
  std::vector<COMDLG_FILTERSPEC> specs;
  explicit FileTypes(const std::vector<FileFilter>& filters) {
    texts.reserve(2 * filters.size());
    for (const FileFilter& f : filters) {
      texts.push_back(wide(f.name));
      texts.push_back(wide(file_type_pattern(f)));
    }
    for (std::size_t i = 0; i < filters.size(); ++i) specs.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
  }
};

// Shows the dialog over the program's window; the chosen file's path, none
// when cancelled or when the dialog fails (logged).
std::optional<std::filesystem::path> run(IFileDialog* dialog, const std::vector<FileFilter>& filters) {
  const FileTypes types(filters);
  if (!types.specs.empty()) {
    dialog->SetFileTypes(static_cast<UINT>(types.specs.size()), types.specs.data());
    dialog->SetFileTypeIndex(1);
  }
  // The dialog's own message loop runs inside the frame until it closes:
  // WM_ENDSESSION comes through it, and an ending on another thread cannot
  // wait for the frame either; both write the application as it stands.
  const HRESULT shown = [&] {
    const HeldFrame held;
    return dialog->Show(GetActiveWindow());
  }();
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  if (FAILED(shown)) {
    log_failure("Show", shown);
    return std::nullopt;
  }
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put()))) return std::nullopt;
  wchar_t* name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return std::nullopt;
  std::filesystem::path path(name);
  CoTaskMemFree(name);
  return path;
}

class CommonItemDialogs final : public FileDialogs {
 public:
  std::optional<std::filesystem::path> open_file(const std::vector<FileFilter>& filters) override {
    ComScope com;
    ComPtr<IFileOpenDialog> dialog;
    const HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                        reinterpret_cast<void**>(dialog.put()));
    if (FAILED(hr)) {
      log_failure("IFileOpenDialog", hr);
      return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
    return run(dialog.p, filters);
  }

  std::optional<std::filesystem::path> save_file(const std::string& default_name, const std::vector<FileFilter>& filters,
                                                 const std::optional<std::string>& start_folder) override {
    ComScope com;
    ComPtr<IFileSaveDialog> dialog;
    const HRESULT hr = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                        reinterpret_cast<void**>(dialog.put()));
    if (FAILED(hr)) {
      log_failure("IFileSaveDialog", hr);
      return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // The written file keeps one of the offered extensions: the file opened
    // afterwards with its default program is the kind of file it holds.
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST | FOS_STRICTFILETYPES);
    if (!filters.empty() && !filters.front().extensions.empty()) {
      dialog->SetDefaultExtension(wide(filters.front().extensions.front()).c_str());
    }
    dialog->SetFileName(wide(default_name).c_str());
    if (start_folder && !start_folder->empty()) {
      ComPtr<IShellItem> folder;
      if (SUCCEEDED(SHCreateItemFromParsingName(wide(*start_folder).c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(folder.put())))) {
        dialog->SetFolder(folder.p);
      }
    }
    return run(dialog.p, filters);
  }
};

Status shell_open(const std::wstring& target) {
  ComScope com;
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values up to 32 are errors; most also set the thread's last error.
  if (result <= 32) {
    const DWORD error = GetLastError();
    return fail(system_message(error != ERROR_SUCCESS ? error : static_cast<DWORD>(result)));
  }
  return {};
}

}  // namespace

std::string file_type_pattern(const FileFilter& filter) {
  std::string out;
  for (const std::string& e : filter.extensions) out += (out.empty() ? "*." : ";*.") + e;
  return out;
}

std::shared_ptr<FileDialogs> system_file_dialogs() { return std::make_shared<CommonItemDialogs>(); }

void show_error_box(const std::string& title, const std::string& message) {
  std::fprintf(stderr, "%s\n\n%s\n", title.c_str(), message.c_str());
  std::fflush(stderr);
  MessageBoxW(nullptr, wide(message).c_str(), wide(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

Status open_with_default_program(const std::filesystem::path& path) { return shell_open(path.native()); }

Status open_url(std::string_view url) { return shell_open(wide(url)); }

}  // namespace corvane::platform
