#pragma once
// ADO's XML persistence format: reader and writer.
//
//   <xml xmlns:s=... xmlns:dt=... xmlns:rs=... xmlns:z='#RowsetSchema'>
//   <s:Schema id='RowsetSchema'>
//     <s:ElementType name='row' content='eltOnly'>
//       <s:AttributeType name='c1' rs:name='Real Name' rs:number='2' ...>
//         <s:datatype dt:type='string' dt:maxLength='40' .../>
//       ...
//   <rs:data>
//     <z:row ID='1' c1='text'/>                       a NULL is an omitted attribute
//     <rs:insert>, <rs:update><rs:original>, <rs:delete>  pending changes
//   </rs:data></xml>
//
// Namespaces are resolved by URI, not by prefix.
#include <cstdint>
#include <vector>

#include "foundation/TzpDataSet.h"

namespace zp::recordset {

// True when the bytes start like an XML document: a UTF-16 byte-order mark or "<" as UTF-16,
// or an optional UTF-8 byte-order mark and white space followed by "<".
bool LooksLikeXml(const uint8_t* data, size_t size);

// Fills `out` (empty on entry) from an XML recordset in UTF-8 or UTF-16; throws
// TzpDataSetError on anything it cannot read, including hierarchical recordsets and more than
// maxValues values.
void ReadRecordsetXml(const uint8_t* data, size_t size, TzpDataSet& out, size_t maxValues);

// UTF-8 XML the way ADO writes a client-built recordset (single quotes, tabs, CRLF, no
// declaration); throws TzpDataSetError for a value its column cannot hold.
std::vector<uint8_t> WriteRecordsetXml(const TzpDataSet& ds);

}  // namespace zp::recordset
