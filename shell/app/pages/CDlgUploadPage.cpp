/*
 * Keeps the state behind the upload pages: organisations stored by position, and the paths of
 * files left in the upload folder. Finding the leftovers fills a list that deleting then works
 * from, so the search has to run first. A new search or a new session empties that list without
 * touching the files.
 */
#include "shell/app/pages/CDlgUploadPage.h"

#include "core/settings/AgentSettings.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {

CDlgUploadPage::CDlgUploadPage(const char* title, QWidget* parent) : PlaceholderPage(kTemplateId, title, parent) {}

void CDlgUploadPage::InitForSession()
{
    m_organizations.clear();
    m_incomplete.clear();
}

void CDlgUploadPage::AddOrganization(const std::string& name, int contactListNumber, int position)
{
    if (position < 0) return;
    // Positions may arrive in any order: position 3 in an empty list makes four entries, with 0 to
    // 2 blank and numbered 0 until they are set.
    if (static_cast<std::size_t>(position) >= m_organizations.size()) m_organizations.resize(position + 1);
    m_organizations[position] = {name, contactListNumber};
}

bool CDlgUploadPage::FindIncompleteAsperaUploads()
{
    m_incomplete.clear();
    if (!Settings()) return false;
    const std::string folder = Settings()->home_folder + "/data/tmp/upload/ASPERA/";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            struct stat st {};
            const std::string path = folder + entry->d_name;
            // lstat does not follow symbolic links, so links are passed over like folders; once
            // 100 paths are held, further files are left out.
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                m_incomplete.size() < static_cast<std::size_t>(kMaxIncompleteUploads))
                m_incomplete.push_back(path);
        }
        closedir(dir);
    }
    return !m_incomplete.empty();
}

void CDlgUploadPage::ResumeIncompleteAsperaUploads()
{
    // The accelerated transfer window takes these files once it is part of the program.
}

void CDlgUploadPage::DeleteIncompleteAsperaUploads()
{
    for (const std::string& path : m_incomplete) unlink(path.c_str());
    m_incomplete.clear();
}

void CDlgUploadPage::OnPageAction()
{
    Tell("No files have been added. Please add files to continue.", kIconInformation);
}

void CDlgUploadPage::BringJobToFront()
{
    if (m_ripRunning) BringToFront(m_ripProgressWindow);
    if (m_uploadRunning)
        BringToFront(Settings() && Settings()->has_permission_82 ? m_asperaTransferWindow : m_webTransferWindow);
}

}  // namespace plenk
