/*
 * Translates between the wheel code on the wire and the model held in memory. The single table row
 * names both conversions, so the body stores a model and never the raw code. Several codes share a
 * model, so reading a code and writing it back may change it.
 */
#include "protocol/bodies/FWInitResponseBody.h"

#include "protocol/bodies/CodeTexts.h"
#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {

constexpr std::uint8_t c_codeOfModel18 = 0xBB;
constexpr std::uint8_t c_noModelCode = 0xFF;

// Wheel codes come in blocks of eight; the block (code / 8) names the model. Codes 0x40 to 0x47
// are the exception: 0x47 alone stands for model 15.
struct CodeBlock {
    std::uint8_t block;
    qv::IFW::Model model;
    std::uint8_t code;  // the code written for the model
};

// Code 0x13 falls in block 2 and reads as model 7, which is written back as 0x10.
constexpr CodeBlock c_codeBlocks[] = {
    {0x00 / 8, qv::IFW::FWM_04, 0x00}, {0x10 / 8, qv::IFW::FWM_07, 0x10}, {0x18 / 8, qv::IFW::FWM_09, 0x18},
    {0x20 / 8, qv::IFW::FWM_10, 0x20}, {0x30 / 8, qv::IFW::FWM_13, 0x30}, {0x38 / 8, qv::IFW::FWM_16, 0x38},
    {0x40 / 8, qv::IFW::FWM_14, 0x40}, {0xB8 / 8, qv::IFW::FWM_17, 0xB8},
};

constexpr std::uint8_t c_codeOfModel15 = 0x47;

}  // namespace

qv::IFW::Model FWInitResponseBody::modelFromWheelCode(std::uint8_t code) {
    if (code == c_codeOfModel15) return qv::IFW::FWM_15;
    // Both single codes must be tested before the blocks: 0xBB / 8 is 23, the block of 0xB8, and
    // would otherwise read as model 17, just as 0x47 would read as model 14.
    if (code == c_codeOfModel18) return qv::IFW::FWM_18;
    for (const CodeBlock& entry : c_codeBlocks) {
        if (entry.block == code / 8) return entry.model;
    }
    return qv::IFW::UnknownFWModel;
}

std::uint8_t FWInitResponseBody::wheelCodeFromModel(qv::IFW::Model model) {
    if (model == qv::IFW::FWM_15) return c_codeOfModel15;
    if (model == qv::IFW::FWM_18) return c_codeOfModel18;
    for (const CodeBlock& entry : c_codeBlocks) {
        if (entry.model == model) return entry.code;
    }
    // The default model 255 is sent as 0xFF, which reads back as UnknownFWModel because no entry
    // has block 31.
    return c_noModelCode;
}

namespace {
using B = FWInitResponseBody;
constexpr TableBody::Row c_rows[] = {
    table::coded<&B::model, B::wheelCodeFromModel, B::modelFromWheelCode, texts::filterWheelModel>(
        0, " | Filter Wheel Model: "),
};
constexpr TableBody::Layout c_layout{"Response Data", B::c_length, c_rows};
}  // namespace

FWInitResponseBody::FWInitResponseBody() : TableBody(FWInitType, c_layout) {}

}  // namespace qv::V1
