// The server object the dmo tests work through: a trusted login on the
// test cluster, named "host\port" as a named instance is named.
#pragma once

#include "dmo/dmo.h"

#include "tests/common/testsupport.h"

#include <memory>

namespace kelm::test {

inline std::shared_ptr<dmo::SQLServer> ConnectToTestCluster()
{
    auto server = dmo::SQLServer::Create();
    server->SetLoginSecure(true);
    server->Connect(PgHost() + "\\" + PgPort(), "", "");
    return server;
}

} // namespace kelm::test
