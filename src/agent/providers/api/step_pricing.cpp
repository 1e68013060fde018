#include "agent/providers/api/step_pricing.hpp"

#include "agent/providers/api/price_catalogue.hpp"
#include "agent/providers/api/price_tables.hpp"

namespace vorlik::agent {

std::optional<double> price_step_usage(records::ProviderKind provider, std::string_view base_url,
                                       std::string_view model, const TokenUsage& usage) {
  using records::PriceSource;
  switch (records::provider_descriptor(provider).price) {
    case PriceSource::ollama_cloud:
      return ollama_cloud_price(model, usage);
    case PriceSource::openai_standard:
      return openai_price(model, usage);
    case PriceSource::openai_api:
      return openai_api_price(model, usage);
    case PriceSource::openrouter_catalogue:
      return catalogue_price(openrouter_catalogue(), CatalogueFormat::openrouter, base_url, model,
                             usage);
    case PriceSource::huggingface_catalogue:
      return catalogue_price(huggingface_catalogue(), CatalogueFormat::huggingface, base_url, model,
                             usage);
    case PriceSource::cerebras:
      return cerebras_price(model, usage);
    case PriceSource::anthropic:
      return anthropic_price(model, usage);
    case PriceSource::xai:
      return xai_price(model, usage);
    case PriceSource::none:
      break;
  }
  return std::nullopt;
}

}  // namespace vorlik::agent
