#include "ir/IrProtocolTable.h"

// Every protocol the tool encodes and decodes, one entry each, written in IRP
// notation from the protocols' public descriptions: the timings DecodeIR and
// IrpTransmogrifier document (NEC's 9 ms, 4.5 ms and 562.5 us, on the 38 kHz
// a Flipper sends it), and for the protocols a Flipper file names, what the
// Flipper's public firmware sends (its NECext and NEC42ext carry
// their values as they are, its RC5X is RC5 with the command's bit 6 set,
// its Kaseikyo address packs vendor, genres and id).
//
// `address` and `command` make the tool's address and command of the
// parameters; `set` makes the parameters of ADDRESS and COMMAND. Decoding
// prefers the entry that fits the signal best, and on a tie the earlier one:
// a protocol with checks comes before the one that takes any bits of the
// same shape.
const QList<IrProtocolEntry> &irProtocolTable()
{
    static const QList<IrProtocolEntry> table{
        {"NEC",
            "{38k,562.5}<1,-1|1,-3>(9000u,-4500u,D:8,~D:8,F:8,~F:8,1,^108m,(9000u,-2250u,1,^108m)*)"
            "[D:0..255,F:0..255]",
            {}, {}, {}},
        {"Apple",
            "{38k,562.5}<1,-1|1,-3>(9000u,-4500u,D:8,S:8,C:1,F:7,PairID:8,1,^108m,(9000u,-2250u,1,^"
            "108m)*)"
            "{C=1-(#F+#PairID)%2,S=135}[D:0..255=238,F:0..127,PairID:0..255]",
            "PairID", "F", "PairID=ADDRESS,F=COMMAND"},
        {"NEC42",
            "{38k,562.5}<1,-1|1,-3>(9000u,-4500u,D:13,~D:13,F:8,~F:8,1,^108m,(9000u,-2250u,1,^108m)"
            "*)"
            "[D:0..8191,F:0..255]",
            {}, {}, {}},
        {"Aiwa",
            "{38k,550}<1,-1|1,-3>(16,-8,D:8,S:5,~D:8,~S:5,F:8,~F:8,1,-42,(16,-8,1,-165)*)"
            "[D:0..255,S:0..31,F:0..255]",
            "D|S<<8", "F", "D=ADDRESS&255,S=ADDRESS>>8,F=COMMAND"},
        {"NEC42ext",
            "{38k,562.5}<1,-1|1,-3>(9000u,-4500u,D:26,F:16,1,^108m,(9000u,-2250u,1,^108m)*)"
            "[D:0..67108863,F:0..65535]",
            {}, {}, {}},
        {"NECext",
            "{38k,562.5}<1,-1|1,-3>(9000u,-4500u,D:16,F:16,1,^108m,(9000u,-2250u,1,^108m)*)"
            "[D:0..65535,F:0..65535]",
            {}, {}, {}},
        {"Pioneer", "{40k,500}<1,-1|1,-3>(17,-8.45,D:8,~D:8,F:8,~F:8,1,-53)*[D:0..255,F:0..255]",
            {}, {}, {}},
        {"Samsung32",
            "{38k,550}<1,-1|1,-3>(4500u,-4500u,D:8,S:8,F:8,~F:8,1,^108m)*"
            "[D:0..255,S:0..255=D,F:0..255]",
            "D|(S!=D)*S<<8", "F",
            "D=ADDRESS&255,S=(ADDRESS>>8)+(ADDRESS<256)*(ADDRESS&255),F=COMMAND"},
        {"Samsung20", "{38.4k,564}<1,-1|1,-3>(8,-8,D:6,S:6,F:8,1,^60m)*[D:0..63,S:0..63,F:0..255]",
            "D|S<<6", "F", "D=ADDRESS&63,S=ADDRESS>>6,F=COMMAND"},
        {"Samsung36",
            "{38k,500}<1,-1|1,-3>(9,-9,D:8,S:8,1,-9,E:4,F:8,-68u,~F:8,1,-118)*"
            "[D:0..255,S:0..255,F:0..255,E:0..15=1]",
            "D|S<<8", "F", "D=ADDRESS&255,S=ADDRESS>>8,F=COMMAND"},
        {"JVC", "{38k,525}<1,-1|1,-3>(16,-8,(D:8,F:8,1,-45)+)[D:0..255,F:0..255]", {}, {}, {}},
        {"RC5", "{36k,msb,889}<1,-1|-1,1>(1,~F:1:6,T:1,D:5,F:6,^114m)*[D:0..31,F:0..63,T@:0..1=0]",
            {}, {}, {}},
        {"RC5X",
            "{36k,msb,889}<1,-1|-1,1>(1,~F:1:6,T:1,D:5,F:6,^114m)*[D:0..31,F:64..127,T@:0..1=0]",
            "D", "F-64", "D=ADDRESS,F=COMMAND+64"},
        {"RC6",
            "{36k,444,msb}<-1,1|1,-1>(6,-2,1:1,0:3,<-2,2|2,-2>(T:1),D:8,F:8,^107m)*"
            "[D:0..255,F:0..255,T@:0..1=0]",
            {}, {}, {}},
        {"RC6-6-20",
            "{36k,444,msb}<-1,1|1,-1>(6,-2,1:1,6:3,<-2,2|2,-2>(T:1),D:8,S:4,F:8,^107m)*"
            "[D:0..255,S:0..15,F:0..255,T@:0..1=0]",
            "D|S<<8", "F", "D=ADDRESS&255,S=ADDRESS>>8,F=COMMAND"},
        {"RC6-6-24",
            "{36k,444,msb}<-1,1|1,-1>(6,-2,1:1,6:3,<-2,2|2,-2>(T:1),D:8,S:8,F:8,^107m)*"
            "[D:0..255,S:0..255,F:0..255,T@:0..1=0]",
            "D|S<<8", "F", "D=ADDRESS&255,S=ADDRESS>>8,F=COMMAND"},
        // Windows Media Center (MCE): customer code 0x800F, the toggle in the
        // data.
        {"RC6-6-32",
            "{36k,444,msb}<-1,1|1,-1>(6,-2,1:1,6:3,-2,2,OEM1:8,OEM2:8,T:1,D:7,F:8,^107m)*"
            "{OEM1=128,OEM2=15}[D:0..127,F:0..255,T@:0..1=0]",
            {}, {}, {}},
        {"RC6A",
            "{36k,444,msb}<-1,1|1,-1>(6,-2,1:1,6:3,<-2,2|2,-2>(T:1),1:1,S:15,D:8,F:8,^107m)*"
            "[S:0..32767,D:0..255,F:0..255,T@:0..1=0]",
            "D|S<<8", "F", "D=ADDRESS&255,S=ADDRESS>>8,F=COMMAND"},
        {"SIRC", "{40k,600}<1,-1|2,-1>(4,-1,F:7,D:5,^45m)*[D:0..31,F:0..127]", {}, {}, {}},
        {"SIRC15", "{40k,600}<1,-1|2,-1>(4,-1,F:7,D:8,^45m)*[D:0..255,F:0..127]", {}, {}, {}},
        {"SIRC20", "{40k,600}<1,-1|2,-1>(4,-1,F:7,D:5,S:8,^45m)*[D:0..31,S:0..255,F:0..127]",
            "D|S<<5", "F", "D=ADDRESS&31,S=ADDRESS>>5,F=COMMAND"},
        {"Sharp", "{38k,264}<1,-3|1,-7>(D:5,F:8,1:2,1,-165,D:5,~F:8,2:2,1,-165)*[D:0..31,F:0..255]",
            {}, {}, {}},
        {"Denon", "{38k,264}<1,-3|1,-7>(D:5,F:8,0:2,1,-165,D:5,~F:8,3:2,1,-165)*[D:0..31,F:0..255]",
            {}, {}, {}},
        {"Panasonic",
            "{37k,432}<1,-1|1,-3>(8,-4,2:8,32:8,D:8,S:8,F:8,(D^S^F):8,1,-173)*"
            "[D:0..255,S:0..255,F:0..255]",
            "D|S<<8", "F", "D=ADDRESS&255,S=ADDRESS>>8,F=COMMAND"},
        // Vendor M, genres G and H, id I; V and P are the parity nibble and
        // byte the vendor and the data carry.
        {"Kaseikyo",
            "{38k,432}<1,-1|1,-3>(8,-4,M:16,V:4,G:4,H:4,F:10,I:2,P:8,1,-130m)*"
            "{V=(M^M>>4^M>>8^M>>12)&15,P=((V|G<<4)^(H|F<<4)^(F>>4|I<<6))&255}"
            "[M:0..65535,G:0..15,H:0..15,F:0..1023,I:0..3]",
            "H|G<<4|M<<8|I<<24", "F",
            "H=ADDRESS&15,G=(ADDRESS>>4)&15,M=(ADDRESS>>8)&65535,I=(ADDRESS>>24)&3,F=COMMAND"},
        {"Mitsubishi", "{32.6k,300}<1,-3|1,-7>(D:8,F:8,1,-80)*[D:0..255,F:0..255]", {}, {}, {}},
        {"RCA", "{38k,500}<1,-2|1,-4>(8,-8,D:4,F:8,~D:4,~F:8,1,-16)*[D:0..15,F:0..255]", {}, {},
            {}},
        {"Dish", "{57.6k,400}<1,-7|1,-4>(1,-15,(F:-6,S:5,D:5,1,-15)+)[F:0..63,S:0..31,D:0..31]",
            "D|S<<5", "F", "D=ADDRESS&31,S=ADDRESS>>5,F=COMMAND"},
        {"Thomson", "{33k,500}<1,-4|1,-9>(D:4,T:1,F:7,1,-80)*[D:0..15,F:0..127,T@:0..1=0]", {}, {},
            {}},
        {"Grundig16",
            "{35.7k,578,msb}<-4,2|-3,1,-1,1|-2,1,-2,1|-1,1,-3,1>"
            "(806u,-2960u,1346u,T:1,F:8,D:7,-100)*[D:0..127,F:0..255,T@:0..1=0]",
            {}, {}, {}},
        {"Nokia32",
            "{36k,1p,msb}<6,-10|6,-16|6,-22|6,-28>(15,-10,D:8,S:8,T:1,X:7,F:8,6,^100m)*"
            "[D:0..255,S:0..255,F:0..255,T@:0..1=0,X:0..127]",
            "D|S<<8", "F", "D=ADDRESS&255,S=ADDRESS>>8,F=COMMAND"},
        {"RC-MM",
            "{36k,1p,msb}<6,-10|6,-16|6,-22|6,-28>(15,-10,D:8,F:16,6,^28m)*[D:0..255,F:0..65535]",
            {}, {}, {}},
        {"XMP",
            "{38k,136,msb}<210u,-760u|210u,-896u|210u,-1032u|210u,-1168u|210u,-1304u|210u,-1440u|"
            "210u,-1576u|210u,-1712u|210u,-1848u|210u,-1984u|210u,-2120u|210u,-2256u|210u,-2392u|"
            "210u,-2528u|210u,-2664u|210u,-2800u>"
            "(T=0,(S:4:4,C1:4,S:4,15:4,OEM:8,D:8,210u,-13.8m,S:4:4,C2:4,T:4,S:4,F:16,210u,-80.4m,"
            "T=8)+)"
            "{C1=-(S+(S>>4)+15+OEM+(OEM>>4)+D+(D>>4)),C2=-(S+(S>>4)+T+F+(F>>4)+(F>>8)+(F>>12))}"
            "[D:0..255,S:0..255,F:0..65535,OEM:0..255=68]",
            "D|S<<8", "F", "D=ADDRESS&255,S=ADDRESS>>8,F=COMMAND"},
        {"NRC17", "{38k,500}<-1,1|1,-1>(1,-5,1:1,F:8,D:4,S:4,^107m)*[D:0..15,S:0..15,F:0..255]",
            "D|S<<4", "F", "D=ADDRESS&15,S=ADDRESS>>4,F=COMMAND"},
        {"Blaupunkt",
            "{30.3k,528}<-1,1|1,-1>(1,-5,1023:10,-44,(1,-5,1:1,F:6,D:3,-236)+)[D:0..7,F:0..63]", {},
            {}, {}},
    };
    return table;
}
