#include "dmo/transaction.h"

#include "dmo/block.h"
#include "dmo/pgexec.h"

namespace dmo {

using namespace detail;

Transaction::Transaction(std::shared_ptr<Database> db, Settings settings) : m_db(std::move(db))
{
    std::lock_guard lock(Access::mutex(*m_db));
    if (m_db->m_transactionBackend)
        throw Error(kErrArgument, "a transaction is already open on database " + m_db->Name(), "DMO", "25001");
    m_db->connection();
    Block::Options options;
    options.settings = std::move(settings);
    Database* database = m_db.get();
    m_block = std::make_unique<Block>([database] { return Access::currentConnection(*database); },
                                      "database " + m_db->Name(), m_db->m_server.get(), std::move(options));
    m_db->m_transactionBackend = m_block->Backend();
}

Transaction::~Transaction()
{
    // The block rolls back what is left; the database is free again first.
    if (m_block && m_block->IsActive()) {
        std::lock_guard lock(Access::mutex(*m_db));
        m_db->m_transactionBackend = 0;
    }
}

bool Transaction::IsActive() const { return m_block->IsActive(); }

bool Transaction::IsOpen()
{
    std::lock_guard lock(Access::mutex(*m_db));
    return m_block->IsActive() && m_db->transactionOpen();
}

void Transaction::Commit()
{
    std::lock_guard lock(Access::mutex(*m_db));
    if (m_block->IsActive())
        m_db->m_transactionBackend = 0;
    m_block->Commit();
}

void Transaction::Rollback()
{
    std::lock_guard lock(Access::mutex(*m_db));
    if (m_block->IsActive())
        m_db->m_transactionBackend = 0;
    m_block->Rollback();
}

} // namespace dmo
