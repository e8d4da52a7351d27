/*
 * Builds parameterised statements. A value is converted to its parameter's type when the Parameter
 * is created or given a new value. Parameters are kept in append order, and Command::Execute
 * passes them in that order to the connection's ExecuteBound, so the nth appended value fills the
 * nth "?" in the text. A command needs an open connection set before Execute. OpenReader and
 * ExecuteBound here build a one-off command from a list of values, and each value's own variant
 * type picks its parameter type.
 */
#include "ado/command.h"

#include "odbcbase/connectstring.h"

namespace ado {

namespace {

constexpr const char* kCommandSource = "ADODB.Command";

// The value a parameter of this type holds: an integer in its type's
// range, text, or NULL.
_variant_t Checked(DataTypeEnum type, const _variant_t& value)
{
    if (value.vt == VT_NULL || value.vt == VT_EMPTY)
        return _variant_t::Null();
    switch (type) {
    case adSmallInt:
        return _variant_t(value.ToShort());
    case adInteger:
        return _variant_t(static_cast<int>(value.ToLong()));
    case adBigInt:
        return _variant_t(static_cast<long long>(value.ToInt64()));
    case adVarWChar:
        break;
    }
    return _variant_t(value.ToString());
}

// Only the three integer variant types keep an integer parameter type. Every other variant,
// including doubles and booleans, is sent as adVarWChar, so Checked turns it into its text form;
// NULL still becomes Null().
DataTypeEnum TypeOf(const _variant_t& value)
{
    switch (value.vt) {
    case VT_I2:
        return adSmallInt;
    case VT_I4:
        return adInteger;
    case VT_I8:
        return adBigInt;
    default:
        return adVarWChar;
    }
}

// The connection is attached before any parameter is appended. CreateParameter passes each value
// through Checked with the type TypeOf chose, so a VT_I4 5 binds as adInteger 5. The empty name is
// never looked up, because binding goes by position.
_CommandPtr MakeCommand(const _ConnectionPtr& connection, const std::string& sql, const std::vector<_variant_t>& values)
{
    _CommandPtr command;
    command.CreateInstance("ADODB.Command");
    command->PutRefActiveConnection(connection);
    command->PutCommandText(sql);
    for (const _variant_t& value : values)
        command->GetParameters()->Append(command->CreateParameter("", TypeOf(value), adParamInput, 0, value));
    return command;
}

} // namespace

// The type is fixed when the parameter is created, and every new value is converted to it;
// assigning the text "7" to an adInteger parameter stores the int 7.
void Parameter::PutValue(const _variant_t& value) { m_value = Checked(m_type, value); }

// A null parameter is refused here, so Execute can call get() on every item and pass a non-null
// pointer on.
void Parameters::Append(const _ParameterPtr& parameter)
{
    if (!parameter)
        throw _com_error(E_POINTER, "", kCommandSource);
    m_items.push_back(parameter);
}

// The range is checked before the cast to size_t, so -1 throws instead of wrapping to a huge
// index.
_ParameterPtr Parameters::GetItem(long index) const
{
    if (index < 0 || index >= GetCount())
        throw _com_error(AdoError(3265), "Item cannot be found in the collection corresponding to the requested name "
                                         "or ordinal.",
                         kCommandSource);
    return m_items[static_cast<std::size_t>(index)];
}

// A null progId gives false without reaching the comparison.
bool Command::IsProgId(const char* progId) { return progId && odbcbase::KeyEquals(progId, "ADODB.Command"); }

// The constructor is private, so make_shared cannot reach it; the explicit new inside a member
// can.
std::shared_ptr<Command> Command::Create() { return std::shared_ptr<Command>(new Command()); }

// The size argument is ignored. Only input parameters are accepted, and the value goes through
// Checked, so NULL is accepted for any type.
_ParameterPtr Command::CreateParameter(const std::string& name, DataTypeEnum type, ParameterDirectionEnum direction,
                                       long, const _variant_t& value) const
{
    if (direction != adParamInput)
        throw _com_error(AdoError(3001), "Arguments are of the wrong type, are out of acceptable range, or are in "
                                         "conflict with one another.",
                         kCommandSource);
    return std::make_shared<Parameter>(name, type, Checked(type, value));
}

// The options argument is ignored, and the text always runs directly. The pointers collected here
// are raw, but m_parameters still owns each Parameter for the whole call, so they stay valid until
// ExecuteBound returns.
_RecordsetPtr Command::Execute(std::int64_t* recordsAffected, long)
{
    if (!m_connection || m_connection->GetState() != adStateOpen)
        throw _com_error(AdoError(3709), "The connection cannot be used to perform this operation. It is either "
                                         "closed or invalid in this context.",
                         kCommandSource);
    std::vector<const Parameter*> values;
    for (long i = 0; i < m_parameters->GetCount(); ++i)
        values.push_back(m_parameters->GetItem(i).get());
    return m_connection->ExecuteBound(m_text, values, recordsAffected);
}

// A read: the rows come back as the recordset the connection's ExecuteBound builds.
_RecordsetPtr OpenReader(const _ConnectionPtr& connection, const std::string& sql, const std::vector<_variant_t>& values)
{
    return MakeCommand(connection, sql, values)->Execute();
}

// Returns the count the driver reports; 0 when it reports none, or when the statement gives
// SQL_NO_DATA.
std::int64_t ExecuteBound(const _ConnectionPtr& connection, const std::string& sql, const std::vector<_variant_t>& values)
{
    std::int64_t affected = 0;
    MakeCommand(connection, sql, values)->Execute(&affected);
    return affected;
}

} // namespace ado
