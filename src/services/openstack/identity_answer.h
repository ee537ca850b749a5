#pragma once

namespace ov::openstack {

// What the identity service's answer to a token request means for a
// session that already has a token.
enum class identity_answer {
  granted,    // a token came
  refused,    // the credentials are wrong, or no longer let in: the session ends
  no_answer,  // no reply, or none within the renewal's deadline
  failed,     // a reply without a token: a fault of the service
};

// `token_given`: the reply held a token the session can use.
constexpr identity_answer identity_answer_of(int status, bool token_given) {
  if (status == 0) return identity_answer::no_answer;
  // 403: the credentials are known, and the account may not have a token.
  if (status == 401 || status == 403) return identity_answer::refused;
  if (status >= 200 && status <= 299 && token_given) return identity_answer::granted;
  return identity_answer::failed;
}

// What a request refused 401 answers when no new token could be had because
// the identity service failed rather than refused the credentials. The store
// did nothing with the request, and the session goes on: the next refusal
// asks for a token again. No HTTP status is negative.
inline constexpr int identity_no_answer_status = -2;
inline constexpr int identity_failed_status = -3;

constexpr bool is_identity_fault(int status) {
  return status == identity_no_answer_status || status == identity_failed_status;
}

}  // namespace ov::openstack
