#pragma once
// Test fixture of the model managers: temporary folders with the build's templates and one
// client's model set (ZpModelSet), plus builders of the tables and packets the server sends and
// of expected wire bytes.
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "../storage/ZpStorageFixture.h"
#include "ZpModelSet.h"
#include "foundation/ZpRecordsetValues.h"
#include "platform/ZpSystem.h"

// Expected wire bytes, written independently of the stream code.
class ZpWire {
 public:
  ZpWire& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // A text value: 32-bit length (bytes + 1), the bytes already in the wire code page, a NUL.
  ZpWire& Text(const std::string& wire) {
    U32(static_cast<uint32_t>(wire.size() + 1));
    b_.insert(b_.end(), wire.begin(), wire.end());
    b_.push_back(0);
    return *this;
  }
  const ZpBytes& Bytes() const { return b_; }

 private:
  ZpBytes b_;
};

using ZpPacketPtr = TzpRef<TzpNetPacket>;

// Tables and received packets as the server sends them.
struct ZpModelTables {
  struct Col {
    const char* name;
    TzpColumnType type;
  };
  static TzpDataSet Table(std::initializer_list<Col> columns, std::vector<std::vector<TzpFieldValue>> rows) {
    TzpDataSet ds;
    for (const Col& c : columns) {
      TzpDataColumn dc;
      dc.name = c.name;
      dc.type = c.type;
      const uint32_t fixed = zp::recordset::FixedSizeOf(c.type);
      dc.size = fixed ? fixed : 255;
      dc.fixedLength = fixed != 0;
      ds.AddColumn(dc);
    }
    for (auto& r : rows) ds.AppendRow(std::move(r));
    return ds;
  }
  // The departments table of 157: departID, departName, parentID, remark, sortIndex.
  static TzpDataSet Departs(std::vector<std::vector<TzpFieldValue>> rows) {
    using C = TzpColumnType;
    return Table({{"departID", C::WStr},
                  {"departName", C::WStr},
                  {"parentID", C::WStr},
                  {"remark", C::WStr},
                  {"sortIndex", C::I4}},
                 std::move(rows));
  }
  // The users table of 157: userID, userName, departID, sign, headIndex, sortIndex, status, admin.
  static TzpDataSet Users(std::vector<std::vector<TzpFieldValue>> rows) {
    using C = TzpColumnType;
    return Table({{"userID", C::WStr},
                  {"userName", C::WStr},
                  {"departID", C::WStr},
                  {"sign", C::WStr},
                  {"headIndex", C::I4},
                  {"sortIndex", C::I4},
                  {"status", C::I4},
                  {"admin", C::I4}},
                 std::move(rows));
  }
  static TzpFieldValue T(std::string s) { return TzpFieldValue::Text(std::move(s)); }
  static TzpFieldValue I(int64_t v) { return TzpFieldValue::Int(v); }
  static TzpFieldValue D(double v) { return TzpFieldValue::Float(v); }

  // A received packet, header parsed, holding compressed datasets (ADTG, as the server sends them).
  static ZpPacketPtr DataPacket(ZpCommand command, std::initializer_list<const TzpDataSet*> blocks) {
    return Received(command, [&](TzpNetPacket& p) {
      for (const TzpDataSet* ds : blocks) TzpCompress::WriteDataSet(p, *ds, TzpRecordsetFormat::Adtg);
    });
  }
  // A received packet whose payload `body` writes; ownerless and reference-counted.
  static ZpPacketPtr Received(ZpCommand command, const std::function<void(TzpNetPacket&)>& body) {
    auto p = ZpPacketPtr::Adopt(new TzpNetPacket(nullptr, kDefaultChunkSize));
    p->SetCommand(Code(command));
    p->BeginWrite(1);
    body(*p);
    p->Finish();
    p->ParseHeader();
    return p;
  }
};

// Makes NewGuidText read `path` in place of the system's random source while it lives: a missing
// or short file makes it fail, 16 known bytes give a known ID.
class ZpUuidSource {
 public:
  explicit ZpUuidSource(const std::string& path) { zp::SetUuidSourceForTests(path); }
  ~ZpUuidSource() { zp::SetUuidSourceForTests(""); }
  ZpUuidSource(const ZpUuidSource&) = delete;
  ZpUuidSource& operator=(const ZpUuidSource&) = delete;
};

// The logged-in user is "me".
class ZpModelTest : public ZpStorageTest, public ZpModelSet, public ZpModelTables {
 protected:
  ZpModelTest() : ZpModelSet(programDir, documentsDir, "me") {}
};
