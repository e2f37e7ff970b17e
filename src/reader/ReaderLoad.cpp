/*
 * Carries part of a load's state into its successor, resets the article's progress when a view
 * starts, and clears what was awaited at the end.
 */
#include "reader/ReaderLoad.h"

std::shared_ptr<ReaderLoad> ReaderLoad::next() const
{
    auto load = std::make_shared<ReaderLoad>();
    load->m_carried = m_carried;
    return load;
}

void ReaderLoad::startView(int viewType)
{
    m_carried.viewType = viewType;
    m_templateLoaded = false;
    m_articleRead.reset();
    m_handOver = 0;
}

void ReaderLoad::end()
{
    m_carried.item.reset();
    m_carried.url.clear();
    // Without the read, startArticle() returns early and a recommitted template stays empty.
    if (m_handOver == 0)
        m_articleRead.reset();
    m_carried.uniqueIdWaitingForText.reset();
    m_liveTextPath.clear();
    m_carried.refreshLiveText = false;
}
