/*
 * Tests the agenda text and the rules read from it. InterpretarAgenda turns a sectioned text into
 * a TAgenda holding opening hours, ad rules keyed by file and message rules, and TextoAgenda
 * writes that agenda back out. The day and hour readers and formatters convert to and from weekday
 * bit masks and minute windows. AvaliarRegra and TextoSituacao judge one rule at a moment against
 * the start times already played. HorarioDoDia and RegraDaMensagem look a day or a message text up
 * in a parsed agenda.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comum/uRelogio.h"
#include "veiculacao/uAgenda.h"

using namespace ljsn;

namespace {

// A moment in December 2026, built as a date plus a time of day, so tests can speak in day, hour
// and minute.
double Em(int ADia, int AHora, int AMinuto = 0) {
    return CodificarData(2026, 12, ADia) + CodificarHora(AHora, AMinuto);
}

// Holds all three section kinds, and dates written as day/month/year.
const char* const kExemplo =
    "[Horario]\n"
    "seg-sex=08:00-18:00\n"
    "sab=08:00-13:00\n"
    "dom=fechado\n"
    "Feriados=25/12,01/01\n"
    "\n"
    "[propaganda:padaria.mp3]\n"
    "Campanha=Padaria Pão Quente\n"
    "De=01/12/2026\n"
    "Ate=24/12/2026\n"
    "Dias=seg-sex,sab\n"
    "Horas=08:00-12:00,14:00-18:00\n"
    "MaximoPorDia=10\n"
    "MaximoPorHora=2\n"
    "\n"
    "[mensagem:Aproveite a promoção de Natal]\n"
    "Ate=24/12/2026\n";

}  // namespace

// The documented example reads as written, and what is written reads back
// the same.
TEST(Agenda, LeOExemploEVoltaIgual) {
    const TAgenda a = InterpretarAgenda(kExemplo);
    EXPECT_TRUE(a.Avisos.empty());
    ASSERT_EQ(a.Propagandas.count("padaria.mp3"), 1u);
    const TRegraAgenda& r = a.Propagandas.at("padaria.mp3");
    EXPECT_EQ(r.Campanha, "Padaria Pão Quente");
    EXPECT_EQ(r.De, CodificarData(2026, 12, 1));
    EXPECT_EQ(r.Ate, CodificarData(2026, 12, 24));
    // Bit 0 is Monday and bit 6 is Sunday, so "seg-sex,sab" sets bits 0 to 5, which is 0x3F.
    EXPECT_EQ(r.Dias, 0x3F);
    // Windows are minutes since midnight: 08:00 is 480, 12:00 is 720, 14:00 is 840 and 18:00 is
    // 1080.
    EXPECT_EQ(r.Horas, (std::vector<TJanelaHoras>{{480, 720}, {840, 1080}}));
    EXPECT_EQ(r.MaximoPorDia, 10);
    EXPECT_EQ(r.MaximoPorHora, 2);
    // Horario.Dias uses the same order as the bit mask, so index 5 is Saturday, which closes at
    // 13*60.
    EXPECT_TRUE(a.Horario.Dias[0].Definido && !a.Horario.Dias[0].Fechado);
    EXPECT_EQ(a.Horario.Dias[5].Fecha, 13 * 60);
    EXPECT_TRUE(a.Horario.Dias[6].Fechado);
    EXPECT_EQ(a.Horario.Feriados.size(), 2u);
    ASSERT_EQ(a.Mensagens.size(), 1u);

    // Writing the agenda out and reading it back must give equal rules, messages and hours.
    const TAgenda b = InterpretarAgenda(TextoAgenda(a));
    EXPECT_EQ(b.Propagandas, a.Propagandas);
    EXPECT_EQ(b.Mensagens, a.Mensagens);
    EXPECT_EQ(b.Horario, a.Horario);
    EXPECT_TRUE(InterpretarAgenda("").Vazia());
}

// What cannot be read is reported and left open, never guessed.
TEST(Agenda, ValoresInvalidosViramAvisos) {
    const TAgenda a = InterpretarAgenda(
        "[propaganda:x.mp3]\nDe=31/02/2026\nDias=segunda,xyz\nHoras=12:00-08:00\n"
        "MaximoPorDia=-3\nCor=azul\n[Horario]\nqua=25:00-26:00\nmes=08:00-12:00\n[outra]\n");
    // One warning for each bad line or unknown section: De, Dias, Horas, MaximoPorDia, Cor, qua,
    // mes and [outra], eight in all.
    EXPECT_EQ(a.Avisos.size(), 8u);
    const TRegraAgenda& r = a.Propagandas.at("x.mp3");
    // No bad value is partly applied, so the rule keeps every default.
    EXPECT_EQ(r, TRegraAgenda{});
    EXPECT_FALSE(a.Horario.Algum());
}

TEST(Agenda, DiasEHoras) {
    const struct {
        const char* Texto;
        int Bits;
    } dias[] = {{"seg-sex,sab", 0x3F}, {"dom", 0x40}, {"sab-seg", 0x61}, {"Sáb,Qua", 0x24}};
    for (const auto& d : dias) {
        const auto lido = LerDias(d.Texto);
        ASSERT_TRUE(lido.has_value()) << d.Texto;
        EXPECT_EQ(*lido, d.Bits) << d.Texto;
        EXPECT_EQ(LerDias(FormatarDias(*lido)), lido) << d.Texto;
    }
    // Consecutive days are merged into a single range, so the written form can differ from the
    // text that was read.
    EXPECT_EQ(FormatarDias(0x3F), "seg-sab");
    EXPECT_FALSE(LerDias("").has_value());
    // Spaces are dropped and hours are padded to two digits, and 24:00 is accepted as the end of a
    // window.
    EXPECT_EQ(FormatarHoras(*LerHoras("8:00-12:00, 14:00-24:00")), "08:00-12:00,14:00-24:00");
    // A window is refused when it has one time, no length, no minutes, minute 60 or letters.
    for (const char* ruim : {"08:00", "08:00-08:00", "8-12", "07:60-09:00", "aa:bb-cc:dd"}) {
        EXPECT_FALSE(LerHoras(ruim).has_value()) << ruim;
    }
}

// Each rule alone, at moments around its edges. 09/12/2026 is a Wednesday.
TEST(Agenda, AvaliaCadaRegra) {
    TRegraAgenda periodo;
    periodo.De = CodificarData(2026, 12, 10);
    periodo.Ate = CodificarData(2026, 12, 13);
    TRegraAgenda dias;
    dias.Dias = *LerDias("seg-qua");
    TRegraAgenda horas;
    horas.Horas = {{8 * 60, 12 * 60}};
    TRegraAgenda porDia;
    porDia.MaximoPorDia = 2;
    TRegraAgenda porHora;
    porHora.MaximoPorHora = 1;
    // Two starts on Wednesday the 9th, at 08:10 and 09:30.
    const std::vector<double> duasHoje = {Em(9, 8, 10), Em(9, 9, 30)};
    const struct {
        const TRegraAgenda* Regra;
        double Agora;
        std::vector<double> Inicios;
        TSituacaoRegra Esperada;
    } casos[] = {
        {&periodo, Em(9, 23, 59), {}, TSituacaoRegra::srAntesDoInicio},
        {&periodo, Em(10, 0, 0), {}, TSituacaoRegra::srValida},
        {&periodo, Em(13, 23, 59), {}, TSituacaoRegra::srValida},
        {&periodo, Em(14, 0, 0), {}, TSituacaoRegra::srEncerrada},
        {&dias, Em(9, 10), {}, TSituacaoRegra::srValida},
        {&dias, Em(10, 10), {}, TSituacaoRegra::srForaDoDia},
        {&dias, Em(14, 10), {}, TSituacaoRegra::srValida},
        {&horas, Em(9, 7, 59), {}, TSituacaoRegra::srForaDaHora},
        {&horas, Em(9, 8, 0), {}, TSituacaoRegra::srValida},
        {&horas, Em(9, 11, 59), {}, TSituacaoRegra::srValida},
        {&horas, Em(9, 12, 0), {}, TSituacaoRegra::srForaDaHora},
        {&porDia, Em(9, 17), duasHoje, TSituacaoRegra::srMaximoDia},
        {&porDia, Em(10, 8), duasHoje, TSituacaoRegra::srValida},
        {&porHora, Em(9, 9, 59), duasHoje, TSituacaoRegra::srMaximoHora},
        {&porHora, Em(9, 10, 0), duasHoje, TSituacaoRegra::srValida},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(AvaliarRegra(*c.Regra, c.Agora, c.Inicios), c.Esperada)
            << FormatarHoraMinuto(c.Agora) << " dia " << DecodificarDataHora(c.Agora).Dia;
    }
}

TEST(Agenda, ProximaVezEEncerrada) {
    TRegraAgenda r;
    r.Dias = *LerDias("sex");
    r.Horas = {{14 * 60, 18 * 60}};
    r.Ate = CodificarData(2026, 12, 18);
    // Wednesday 10:00: Friday at 14:00.
    EXPECT_EQ(TextoSituacao(r, Em(9, 10), {}), "Próxima vez: 11/12/2026 às 14:00");
    // Inside an allowed window the next time is now.
    EXPECT_EQ(TextoSituacao(r, Em(11, 15), {}), "Próxima vez: agora");
    // Friday after the window: the next Friday, the last allowed.
    EXPECT_EQ(TextoSituacao(r, Em(11, 18), {}), "Próxima vez: 18/12/2026 às 14:00");
    EXPECT_EQ(TextoSituacao(r, Em(19, 9), {}), "Encerrada em 18/12/2026");
    // The day's maximum reached: tomorrow's first allowed hour.
    TRegraAgenda maximo;
    maximo.MaximoPorDia = 1;
    maximo.Horas = {{9 * 60, 10 * 60}};
    // With the day's one play already used, the next time is the first window of the next day.
    EXPECT_EQ(TextoSituacao(maximo, Em(9, 9, 30), {Em(9, 9, 5)}),
              "Próxima vez: 10/12/2026 às 09:00");
}

TEST(Agenda, HorarioDoDiaEFeriados) {
    const TAgenda a = InterpretarAgenda(kExemplo);
    const struct {
        int Dia;
        bool Fechado;
        int Fecha;
    } casos[] = {{21, false, 18 * 60}, {26, false, 13 * 60}, {27, true, 0}, {25, true, 0}};
    for (const auto& c : casos) {
        const auto h = HorarioDoDia(a.Horario, CodificarData(2026, 12, c.Dia));
        ASSERT_TRUE(h.has_value()) << c.Dia;
        EXPECT_EQ(h->Fechado, c.Fechado) << c.Dia;
        if (!c.Fechado) {
            EXPECT_EQ(h->Fecha, c.Fecha) << c.Dia;
        }
    }
    // Without opening hours the agenda says nothing of any day.
    EXPECT_FALSE(HorarioDoDia(THorario{}, CodificarData(2026, 12, 21)).has_value());
}

// A message's section follows its text through hand edits that keep its
// start (case, accents, spaces, what follows), and is lost when the start
// changes.
TEST(Agenda, MensagemPeloComecoDoTexto) {
    TAgenda a;
    a.Mensagens[ChaveMensagem("Aproveite a promoção de Natal da {empresa} até domingo!")] = {};
    // The key is the text's first 40 characters.
    EXPECT_EQ(a.Mensagens.begin()->first, "Aproveite a promoção de Natal da {empres");
    for (const char* igual : {"Aproveite a promoção de Natal da {empresa} até domingo!",
                              "aproveite  a PROMOCAO de natal da {empresa}, só hoje",
                              "  Aproveite a promoção de Natal da {empresa}"}) {
        // Matching ignores case, accents, extra or leading spaces, and anything after the key.
        EXPECT_NE(RegraDaMensagem(a, igual), nullptr) << igual;
    }
    // A change inside the first 40 characters loses the match.
    EXPECT_EQ(RegraDaMensagem(a, "Aproveite a oferta de Natal da {empresa}"), nullptr);
    EXPECT_EQ(RegraDaMensagem(a, "Outra mensagem"), nullptr);
}
