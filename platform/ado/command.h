// The command object: a statement's text with "?" where its values go, and
// the values themselves in its Parameters collection, bound to the statement
// with their types and lengths when it runs, never written into its text.
#pragma once

#include "ado/ado.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ado {

enum DataTypeEnum { adSmallInt = 2, adInteger = 3, adBigInt = 20, adVarWChar = 202 };
enum ParameterDirectionEnum { adParamInput = 1 };

class Parameter {
public:
    Parameter(std::string name, DataTypeEnum type, _variant_t value)
        : m_name(std::move(name)), m_type(type), m_value(std::move(value))
    {
    }
    const std::string& GetName() const { return m_name; }
    DataTypeEnum GetType() const { return m_type; }
    const _variant_t& GetValue() const { return m_value; }
    // Checked against the type: an integer out of its type's range throws
    // DISP_E_OVERFLOW, a value that is no number DISP_E_TYPEMISMATCH.
    void PutValue(const _variant_t& value);

private:
    std::string m_name;
    DataTypeEnum m_type;
    _variant_t m_value;
};
using _ParameterPtr = std::shared_ptr<Parameter>;

class Parameters {
public:
    void Append(const _ParameterPtr& parameter);
    long GetCount() const { return static_cast<long>(m_items.size()); }
    // By position from 0.
    _ParameterPtr GetItem(long index) const;

private:
    std::vector<_ParameterPtr> m_items;
};
using ParametersPtr = std::shared_ptr<Parameters>;

class Command {
public:
    static bool IsProgId(const char* progId);
    static std::shared_ptr<Command> Create();

    void PutRefActiveConnection(const _ConnectionPtr& connection) { m_connection = connection; }
    void PutCommandText(const std::string& text) { m_text = text; }
    const std::string& GetCommandText() const { return m_text; }
    const ParametersPtr& GetParameters() const { return m_parameters; }
    // Input parameters only; NULL is a value of any type.
    _ParameterPtr CreateParameter(const std::string& name, DataTypeEnum type, ParameterDirectionEnum direction,
                                  long size, const _variant_t& value) const;
    // Runs the text once with the parameters bound in their order; rows it
    // gives come back as a forward-only, read-only recordset.
    _RecordsetPtr Execute(std::int64_t* recordsAffected = nullptr, long options = adCmdText);

private:
    Command() = default;
    _ConnectionPtr m_connection;
    std::string m_text;
    ParametersPtr m_parameters = std::make_shared<Parameters>();
};
using _CommandPtr = ComPtr<Command>;

// The stores' two uses of a command: a read, and a statement that gives the
// rows it touched, with the values in the order of the text's "?". An
// integer value binds as its own type (short, int, long long), text as
// text, Null() as NULL.
_RecordsetPtr OpenReader(const _ConnectionPtr& connection, const std::string& sql,
                         const std::vector<_variant_t>& values);
std::int64_t ExecuteBound(const _ConnectionPtr& connection, const std::string& sql,
                          const std::vector<_variant_t>& values);

} // namespace ado
